// The application's style without the image reading it would do on the way
// to a first window. Reading an image through Qt's image reader loads every
// image plugin (JPEG, GIF, ICO, SVG and their libraries): a few milliseconds
// and most of a megabyte of every start. The style's extension-button icons
// are loaded when first drawn (they show only when the menus do not fit the
// window); the group box frame's picture is read as the PNG it is.
#pragma once

class QStyle;

// A style that draws as `base` (taking it over) with its images so read.
QStyle *LeanStyle(QStyle *base);

// The application's style so wrapped; set once, before the first window.
void UseLeanStyle();
