// Helpers of the file operation tests: scripted progress and the volumes of
// support/volumes.h.
#pragma once

#include "shell/file_operation.h"
#include "support/progress.h"
#include "support/volumes.h"
