// Progressive loading: long loading work split into small units that run between
// frames of the loading screen, so that the window stays responsive.
#pragma once
#include <cstddef>
#include <vector>

namespace QTK {

// One piece of loading work. Protocol: Begin once; while IsDone is false, Step;
// then End (End may also come early, to stop); then destroy.
class IProgressiveLoad {
 public:
  virtual ~IProgressiveLoad() = default;
  // Prepares the job.
  virtual void Begin() = 0;
  // Does one unit of work.
  virtual void Step() = 0;
  // True when no work remains.
  virtual bool IsDone() = 0;
  // Finishes the job, also when it is stopped before it is done.
  virtual void End() = 0;
};

// Runs an ordered list of jobs one after another as one job. Each Step does exactly
// one unit of the current job, or the change to the next job. The list and its jobs
// belong to the caller; destroying the vector destroys only the vector.
class CProgressiveLoadVector : public IProgressiveLoad {
 public:
  explicit CProgressiveLoadVector(std::vector<IProgressiveLoad*>* list) : m_list(list) {}

  void Begin() override;
  void Step() override;
  bool IsDone() override { return m_done; }
  void End() override;

 private:
  bool HasCurrent() const { return m_list && m_position < m_list->size(); }

  std::vector<IProgressiveLoad*>* m_list;
  size_t m_position = 0;
  bool m_done = false;
};

// A new vector over the caller's list (not owned), positioned at its start.
IProgressiveLoad* CreateProgressiveLoadVector(std::vector<IProgressiveLoad*>* list);

}  // namespace QTK
