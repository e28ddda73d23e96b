#pragma once
// Test helper: what an entity's display record holds.
#include <vector>

#include "render/display.h"

// Every point of every primitive of an entity's display record (plan view:
// display x and y are the model's, display z its height).
inline std::vector<MPOINT> DisplayRecordPoints(CEntity* e) {
  std::vector<MPOINT> out;
  auto* it = static_cast<CDispItem*>(e->m_disp);
  for (const CDispEntity* q = it ? it->first : nullptr; q; q = q->next) {
    MPOINT p;
    for (int i = 0; q->GetPoint(i, &p); ++i) out.push_back(p);
  }
  return out;
}
