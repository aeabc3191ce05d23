#pragma once

// The composer's error lives with the video compositor, the lowest library that reports it.
#include "render/SessionAssetComposerError.h"
