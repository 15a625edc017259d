// Statistics providers: subsystems that can describe their current load in a few
// lines of text derive from StatsSender. Each provider enters one process-wide
// list, ordered by an integer key, on construction and leaves it on destruction.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class StatsSender {
 public:
  // Inserts the provider after every provider whose key is not greater, so
  // providers of equal keys stay in order of construction.
  explicit StatsSender(i32 orderKey);
  virtual ~StatsSender();
  StatsSender(const StatsSender&) = delete;
  StatsSender& operator=(const StatsSender&) = delete;

  // Lets the provider refresh its figures.
  virtual void Update() = 0;
  // The provider's text (one or more lines).
  virtual std::string GetStats(float elapsedSeconds, int frames) = 0;

  // The registered providers in list order (for a statistics display).
  static std::vector<StatsSender*> GetSenders();
  static u32 GetSenderCount();
};

namespace Detail {
// Empties and kills the provider list as static destruction does; providers
// destroyed afterwards leave it alone. `StatsListRevive` makes it usable again.
void StatsListShutdown();
void StatsListRevive();
}  // namespace Detail

}  // namespace QTK
