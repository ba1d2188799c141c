#include "geo/proj_context.h"

#include <vector>

#include "geo/proj_data.h"

namespace karvelo {

ProjContext::ProjContext() : context_(proj_context_create()) {
  PJ_CONTEXT* context = context_.get();
  // PROJ would print to stderr; failures are read back with LastError.
  proj_log_level(context, PJ_LOG_NONE);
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
  const char* text = proj_context_errno_string(context_.get(), error);
  return text ? text : "PROJ error " + std::to_string(error);
}

}  // namespace karvelo
