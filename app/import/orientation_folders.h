#pragma once
// Moved to pg/import, where the console programs can use it too.
#include "pg/import/orientation_folders.h"
