#pragma once
// #include <QImage> in a comment is no include.
#include <QtGui/QImage>
