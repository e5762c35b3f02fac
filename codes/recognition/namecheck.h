#pragma once
#include "codes/recognition/nameread.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <chrono>
#include <optional>

// Whether a read name may show a customer, or add one. Showing a known
// customer needs only a sure read; adding a customer is the one step that can
// file notes under no one, so it needs a name that stands where a name
// begins, that two passes read alike, that is no part of a name this window
// showed a moment ago ("四" after "李四", the rest of a name half hidden), and
// that is none of the program's own texts. GUI thread.
class NameCheck
{
public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict {
    Show, // show the customer, adding it when there is none
    Wait, // keep the customer shown: the next pass tells more
    Ask,  // the name offer asks the user
  };

  // How long a name shown in a window counts as shown a moment ago there.
  static constexpr std::chrono::seconds kMoment{30};

  // `read`, which finds the customer `customer` (its name as stored), or
  // none.
  Verdict judge(const NameRead &read, const std::optional<QString> &customer, Clock::time_point now = Clock::now()) const;
  // The panel showed `customer` for a read of `window`.
  void shown(quintptr window, const QString &customer, Clock::time_point now = Clock::now());

  // Whether `name` is a part of one of `names`, once both are reduced to what
  // matching compares (a name does not count as part of itself).
  static bool isPartOfAny(const QString &name, const QStringList &names);

private:
  QStringList recentIn(quintptr window, Clock::time_point now) const;

  struct Shown
  {
    QString customer;
    Clock::time_point at;
  };
  QHash<quintptr, QVector<Shown>> m_shown; // per window, latest last
};
