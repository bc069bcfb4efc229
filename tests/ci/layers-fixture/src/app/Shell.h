#pragma once
#include <QObject>
#include "video/Frame.h"
#include "video/ui/Preview.h"
