#pragma once
// The four 16 x 16 pictures of the configuration tree, drawn at run time.
#include <QIcon>

namespace logconfig {

enum TTreeImage { ImageComputer = 0, ImageDisc = 1, ImageNotepad = 2, ImageSignal = 3, TreeImageCount = 4 };

// Needs a QGuiApplication.
QIcon DrawTreeImage(TTreeImage image);

} // namespace logconfig
