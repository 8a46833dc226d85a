// The modal web form of a page call: the form runs on the host's main thread
// through a worker, so that the call returns at once and the page hears the
// result through its callback. Each call keeps its own bookkeeping on its
// worker: a second form opened meanwhile changes nothing of the first.
#pragma once

#include <cstdint>
#include <string>

#include "KVNativeHost.h"
#include "public/win/WinVariant.h"

// Starts the worker "WebFormShowModal" for the form at `url` (every "\" as
// "/"), `width` by `height`, for the page of `context`; `onDone` (may be
// empty) receives {"url", "width", "height", "result"} when it closed.
bool StartModalWebForm(IWebContext* context, const std::u16string& url, int32_t width, int32_t height,
                       const TVariant& onDone);
