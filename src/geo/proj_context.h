// PROJ's handles, each owned: a context per user of PROJ (contexts are not shared between
// threads), its database found where proj_data.h says. Internal to the geo layer: PROJ's
// header stays out of the layers above.
#pragma once

#include <proj.h>

#include <memory>
#include <string>

namespace karvelo {

struct ProjDeleter {
  void operator()(PJ* pj) const { proj_destroy(pj); }
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
using ProjObject = std::unique_ptr<PJ, ProjDeleter>;

class ProjContext {
 public:
  // A context of its own that prints nothing, searches the folders of ProjDataFolders() and
  // never reaches the network.
  ProjContext();
  PJ_CONTEXT* get() const { return context_.get(); }
  // PROJ's words for its last failure in this context (such as "Cannot find proj.db"); empty
  // when there is none.
  std::string LastError() const;

 private:
  // PROJ's last error message; on the heap, where PROJ's logger reaches it whatever becomes
  // of this object.
  std::unique_ptr<std::string> lastMessage_;
  std::unique_ptr<PJ_CONTEXT, ProjDeleter> context_;
};

}  // namespace karvelo
