// The calls the database engine makes upward.
//
// The field editor changes form screens as the cursor moves between fields,
// but what a screen change shows beyond the form (the status line of the
// database menu) belongs to the workbench above. It is reached through this
// one structure, which the program's wiring (shell/wiring.h) fills in at
// start-up; tests fill in what they need. A null entry means the engine's own
// behaviour stands.
#pragma once

namespace koru::dbengine {

struct EngineHooks {
  // Shows form screen s and returns whether it holds a field the cursor can
  // stop on; null = ShowFormScreen (field_editor.h).
  // Installed by shell/wiring.cpp from workbench/ (the database menu's
  // ShowScreen, which adds the status line while a database is open).
  bool (*ShowScreen)(int s) = nullptr;
};

extern EngineHooks Hooks;

}  // namespace koru::dbengine
