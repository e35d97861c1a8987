#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorlani {

class Device;

// Scenes by name. A scene's builder creates its elements and components under the scene root.
// Loading takes effect at the start of the next frame: the old scene's components are disabled
// and destroyed (except what was kept across scenes), then the new scene is built and woken.
class SceneManager {
 public:
  using Builder = std::function<void(Device&)>;

  void Register(const std::string& name, Builder builder) { builders_[name] = std::move(builder); }
  bool Has(const std::string& name) const { return builders_.count(name) != 0; }
  void LoadScene(const std::string& name);
  const std::string& activeScene() const { return active_; }
  const std::string& pendingScene() const { return pending_; }
  int loadCount() const { return loads_; }
  // Called when a scene has been built: the platform may react (the browser's history, tests).
  void OnSceneLoaded(std::function<void(const std::string&)> f) { loaded_.push_back(std::move(f)); }
  // Called with the scene's name when a load takes effect, before the old scene ends.
  void OnSceneLoading(std::function<void(const std::string&)> f) { loading_.push_back(std::move(f)); }

 private:
  friend class Device;
  std::map<std::string, Builder> builders_;
  std::string active_;
  std::string pending_;
  int loads_ = 0;
  std::vector<std::function<void(const std::string&)>> loaded_;
  std::vector<std::function<void(const std::string&)>> loading_;
};

}  // namespace quorlani
