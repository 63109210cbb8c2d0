// Style sheet of the thin scroll bars used by the DFU page's lists and log.
#pragma once

// Bars are 10 px thick with a 5 px radius, half the thickness, so the track and the handle have
// round ends. The track is tinted only on hover, at a lower alpha than the handle, and the
// zero-sized add-line and sub-line remove the arrow buttons.
constexpr const char scroll_bar_content[] =
    "QScrollBar:vertical { width: 10px; background: transparent; margin: 0px; padding: 0px; }"
    "QScrollBar:horizontal { height: 10px; background: transparent; margin: 0px; padding: 0px; }"
    "QScrollBar:vertical:hover, QScrollBar:horizontal:hover {"
    " background: rgba(0, 191, 255, 30); border-radius: 5px; }"
    "QScrollBar::handle:vertical, QScrollBar::handle:horizontal {"
    " background: rgba(0, 191, 255, 100); border-radius: 5px; border: none; }"
    "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {"
    " background: rgba(0, 191, 255, 100); border-radius: 5px; border: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }";
