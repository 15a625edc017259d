// The renderer's adapter queries as the options see them: installed with
// SetRenderAdapter at start-up, before the options are read.
#pragma once
#include "zmb/app/options/appOptionsLinks.h"

namespace ZMB {

// Hash, description and shader versions from the renderer's adapter queries;
// the measured video memory, else the default adapter's setting.
IRenderAdapter& GetRendererAdapter();

}  // namespace ZMB
