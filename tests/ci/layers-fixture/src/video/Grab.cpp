#include "video/Frame.h"
#include "Local.h"
#include "app/Shell.h"
#include "video/ui/Preview.h"
#include <vector>
