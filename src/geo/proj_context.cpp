#include "geo/proj_context.h"

#include <vector>

#include "geo/proj_data.h"

namespace karvelo {

// Keeps the message of a failure instead of printing it: it says more than the error number
// (a missing database is only "Generic error of unknown origin" there). PROJ logs before it
// sets the number, so a message while the number is still zero begins a new failure.
void ProjContext::KeepMessage(void* log, int level, const char* message) {
  auto* errorLog = static_cast<ErrorLog*>(log);
  if (level != PJ_LOG_ERROR || message == nullptr) return;
  if (proj_context_errno(errorLog->context) != 0 && !errorLog->message.empty()) return;
  std::string text = message;
  // PROJ puts the name of its function first ("proj_create: Cannot find proj.db").
  if (text.starts_with("proj_")) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  errorLog->message = std::move(text);
}

ProjContext::ProjContext() : log_(std::make_unique<ErrorLog>()), context_(proj_context_create()) {
  PJ_CONTEXT* context = context_.get();
  // Without a context of its own PROJ would use its shared default one: leave that alone.
  if (context == nullptr) return;
  log_->context = context;
  proj_log_level(context, PJ_LOG_ERROR);
  proj_log_func(context, log_.get(), KeepMessage);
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
  // Without its database PROJ only tells what it could not do for want of one ("no database
  // context specified"); asking for the database's path names the cause.
  if (proj_context_get_database_path(context_.get()) == nullptr) return "Cannot find proj.db";
  if (!log_->message.empty()) return log_->message;
  const char* text = proj_context_errno_string(context_.get(), error);
  return text ? text : "PROJ error " + std::to_string(error);
}

}  // namespace karvelo
