#include "geo/proj_context.h"

#include <vector>

#include "geo/proj_data.h"

namespace karvelo {
namespace {

// Keeps PROJ's error messages instead of printing them; a message says more than the error
// number (a missing database is only "Generic error of unknown origin" there).
void KeepMessage(void* lastMessage, int level, const char* message) {
  if (level != PJ_LOG_ERROR || message == nullptr) return;
  std::string text = message;
  // PROJ puts the name of its function first ("proj_create: Cannot find proj.db").
  if (text.starts_with("proj_")) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  *static_cast<std::string*>(lastMessage) = std::move(text);
}

}  // namespace

ProjContext::ProjContext()
    : lastMessage_(std::make_unique<std::string>()), context_(proj_context_create()) {
  PJ_CONTEXT* context = context_.get();
  // Without a context of its own PROJ would use its shared default one: leave that alone.
  if (context == nullptr) return;
  proj_log_level(context, PJ_LOG_ERROR);
  proj_log_func(context, lastMessage_.get(), KeepMessage);
  proj_context_set_enable_network(context, 0);
  const std::vector<std::string> folders = ProjDataFolders();
  if (!folders.empty()) {
    std::vector<const char*> paths;
    for (const std::string& folder : folders) paths.push_back(folder.c_str());
    proj_context_set_search_paths(context, static_cast<int>(paths.size()), paths.data());
  }
}

std::string ProjContext::LastError() const {
  const int error = proj_context_errno(context_.get());
  if (error == 0) return {};
  if (!lastMessage_->empty()) return *lastMessage_;
  const char* text = proj_context_errno_string(context_.get(), error);
  return text ? text : "PROJ error " + std::to_string(error);
}

}  // namespace karvelo
