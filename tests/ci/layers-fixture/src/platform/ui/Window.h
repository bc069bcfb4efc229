#pragma once
#include <QWidget>
#include "platform/kernel/Clock.h"
