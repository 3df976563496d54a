// Registers every algorithm-group class of this library with the group factory, for the
// codes the group table gives each class. Idempotent; the program calls it at start-up.
#pragma once

void RegisterBuiltinGroups();
