# Sourced by the Windows window tests: a virtual display when there is none,
# `win` to run a program under Wine ($WINE) with its output's CRs removed,
# and `prepare_gui_prefix` for a prefix ($WINEPREFIX) whose Chinese texts use
# the CJK font and whose window frames Wine draws itself.
export WINEDEBUG=-all LANG=C.UTF-8

# Re-runs the calling script on a display of its own when it has none.
ensure_display() {  # the caller's "$0" "$@"
    if [ -z "${DISPLAY:-}" ]; then
        command -v xvfb-run > /dev/null || { echo "no xvfb-run"; exit 77; }
        exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
    fi
}

win() { "$WINE" "$@" 2> /dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

prepare_gui_prefix() {
    [ -f "$WINEPREFIX/.keltodfu-gui" ] && return
    win reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Microsoft YaHei UI" /t REG_SZ \
        /d "WenQuanYi Micro Hei" /f > /dev/null
    win reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f > /dev/null
    # Captions and message boxes: the system face falls back to the CJK
    # font, as a Chinese Windows links its interface font to one.
    for face in Tahoma "Tahoma Bold"; do
        win reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
            /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f > /dev/null
    done
    touch "$WINEPREFIX/.keltodfu-gui"
}

# Windows' own faces, which a Wine prefix lacks, as the metric-compatible
# faces of Debian's fonts-liberation: without them Wine picks a math font
# whose lines are four times as high.
map_windows_fonts() {
    [ -f "$WINEPREFIX/.keltodfu-fonts" ] && return
    local pair
    for pair in "Times New Roman=Liberation Serif" "Arial=Liberation Sans" \
        "Tahoma=Liberation Sans" "MS Shell Dlg=Liberation Sans" \
        "MS Shell Dlg 2=Liberation Sans" "Segoe UI=Liberation Sans" \
        "SimSun=WenQuanYi Micro Hei" "Microsoft YaHei=WenQuanYi Micro Hei"; do
        win reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" /t REG_SZ \
            /d "${pair#*=}" /f > /dev/null
    done
    touch "$WINEPREFIX/.keltodfu-fonts"
}

set_dpi() {  # the prefix's display scale, for programs started afterwards
    for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
        win reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null
    done
    "${WINESERVER:-wineserver}" -k 2> /dev/null; "${WINESERVER:-wineserver}" -w 2> /dev/null
}

winepath_of() {  # a Linux path as Wine's programs see it
    printf 'Z:%s\n' "$1"
}
