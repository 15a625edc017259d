#include "qtk/sys/load/crProgressiveLoad.h"

namespace QTK {

void CProgressiveLoadVector::Begin() {
  m_position = 0;
  if (!m_list || m_list->empty()) {
    m_done = true;
    return;
  }
  (*m_list)[0]->Begin();
  m_done = false;
}

void CProgressiveLoadVector::Step() {
  if (m_done || !HasCurrent()) return;
  IProgressiveLoad* job = (*m_list)[m_position];
  if (!job->IsDone()) {
    job->Step();
    return;
  }
  // The change to the next job; its first unit comes with the next call.
  job->End();
  ++m_position;
  if (!HasCurrent()) {
    m_done = true;
    return;
  }
  (*m_list)[m_position]->Begin();
}

void CProgressiveLoadVector::End() {
  if (HasCurrent()) {
    (*m_list)[m_position]->End();
    // A second End (or a Step after stopping) must not end the job again.
    m_position = m_list->size();
    m_done = true;
  }
}

IProgressiveLoad* CreateProgressiveLoadVector(std::vector<IProgressiveLoad*>* list) {
  return new CProgressiveLoadVector(list);
}

}  // namespace QTK
