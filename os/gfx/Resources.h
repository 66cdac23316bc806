#pragma once
// Where the application's bundled resources (images, fonts configuration, plists)
// live on disk.
//
// Chosen once, the first of:
//  - the directory named by the environment variable PX_RESOURCES_DIR;
//  - an installed layout: <prefix>/share/pexora/resources beside <prefix>/bin, the
//    running executable's folder;
//  - the source tree's resources folder the build was configured with (so a build
//    directory anywhere finds it);
//  - the first folder named "resources" found walking up from the executable's
//    folder, then from the working directory.
// setResourceDirectory overrides it (tests, the application at launch).

#include <optional>
#include <string>

namespace os::gfx {

// The resources directory ("" when none was found).
std::string resourceDirectory();
void setResourceDirectory(const std::string& dir);
// The path of a resource file under the directory when it exists.
std::optional<std::string> resourcePath(const std::string& relativePath);

}  // namespace os::gfx
