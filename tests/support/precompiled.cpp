// The precompiled header of the tests is built with this file (a target
// needs a source of its own).
