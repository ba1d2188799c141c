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
  // PROJ's words for the failure that set this context's error (such as "Cannot find
  // proj.db"); empty when there is none. Like PROJ's error number, it is the first failure's
  // until the number is reset.
  std::string LastError() const;

 private:
  // What PROJ's logger fills in: the first message of a failure, the one that says why (later
  // ones tell what could not be done because of it). On the heap, where the logger reaches it
  // whatever becomes of this object.
  struct ErrorLog {
    PJ_CONTEXT* context = nullptr;
    std::string message;
  };
  static void KeepMessage(void* log, int level, const char* message);

  std::unique_ptr<ErrorLog> log_;
  std::unique_ptr<PJ_CONTEXT, ProjDeleter> context_;
};

}  // namespace karvelo
