#include "dialog_scale.h"

int dialogScalePercent(int dpi) {
    // The system's DPI steps (96 being 100 %), each 25 points smaller: the
    // views' sizes are given for that scale. Any other DPI counts as 96.
    switch (dpi) {
        case 120:
            return 100;
        case 144:
            return 125;
        case 168:
            return 150;
        case 192:
            return 175;
        default:
            return 75;
    }
}
