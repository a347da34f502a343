#include "zip/inflater.h"

namespace zarvane::zip {

std::unique_ptr<Inflater> createZlibInflater();
#ifdef ZARVANE_DEFLATE_ISAL
std::unique_ptr<Inflater> createIsalInflater();
#endif

std::unique_ptr<Inflater> Inflater::create() {
#ifdef ZARVANE_DEFLATE_ISAL
  return createIsalInflater();
#else
  return createZlibInflater();
#endif
}

std::unique_ptr<Inflater> Inflater::create(Engine engine) {
  switch (engine) {
    case Engine::kZlib: return createZlibInflater();
    case Engine::kIsal:
#ifdef ZARVANE_DEFLATE_ISAL
      return createIsalInflater();
#else
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace zarvane::zip
