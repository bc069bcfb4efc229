#pragma once
#include <cstdint>
#include "video/Frame.h"
