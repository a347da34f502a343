#include "locking/known_answers.h"

#include "crypt/self_check.h"
#include "zip/self_check.h"

namespace zarvane::locking {

std::optional<std::string_view> wrongEngine() {
  if (const auto wrong = crypt::selfCheck()) return wrong;
  return zip::selfCheck();
}

}  // namespace zarvane::locking
