// A module of probe methods on rows of the real table, registered beside
// "methods" by a test: how the dispatch reports what a method body does.
// The test sets g_probeMethods to its entries before it registers the module.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "src/bridge/WebCall_win.h"
#include "src/bridge/WebNativeMeths_win.h"

inline std::span<const TWebMethodEntry> g_probeMethods;

inline const TWebMethodEntry* FindProbe(std::u16string_view name) {
  for (const TWebMethodEntry& m : g_probeMethods) {
    if (m.row->name == name) return &m;
  }
  return nullptr;
}

inline const TWebModuleClass kProbeClass = {
    u"TProbe", [] { return std::unique_ptr<TWebModule>(new TWebMethods()); }, FindProbe};
