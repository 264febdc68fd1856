// The style's extension-button icons loaded when first drawn, not when a menu
// bar is made: loading them reads image files through Qt's image plugins,
// a few milliseconds of every start, for a button shown only when the menus
// do not fit the window.
#pragma once

class QStyle;

// A style that draws as `base` (taking it over) and gives its extension
// icons loaded on first use.
QStyle *DeferringExtensionIcons(QStyle *base);

// The application's style so wrapped; set once, before the first window.
void DeferExtensionIcons();
