#pragma once
#include <QWidget>
#include "app/Shell.h"
#include "platform/ui/Window.h"
