// How the building tools give up: a readable reason thrown up to main, which prints it.
#pragma once
#include <stdexcept>
#include <string>

namespace tvse {

[[noreturn]] inline void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace tvse
