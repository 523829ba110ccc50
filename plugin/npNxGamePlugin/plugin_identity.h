// The module's identity as browsers and installers see it.
#pragma once

namespace hm {

constexpr char kPluginName[] = "Nx Game Plugin";
constexpr char kPluginDescription[] = "NX plugin for webgame 1.0";
constexpr char kPluginMimeType[] = "application/webnxgameplugin";

}  // namespace hm
