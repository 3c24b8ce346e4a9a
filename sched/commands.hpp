// The command lines of a run: the two fetches, the two preparations and the
// inversion. Each is printed as the line below and started directly with the
// same arguments.
#pragma once

#include <string>
#include <string_view>

#include "process.hpp"
#include "settings.hpp"
#include "stations.hpp"

namespace quon::sched {

// "%s/quon_lumo_getdata %03d %02d%02d %d %02d %02d 5 <family> > msgs.getdata"
// (">>" with `append`).
Command fetchCommand(const Settings& settings, const EventLine& event, const EventTime& time,
                     std::string_view family, bool append);

// "%s/quon_lumo_prepdata %s %s %d %03d %f %f %.2f %.2f %s > msgs.prepdata"
Command prepDataCommand(const Settings& settings, const EventLine& event, const EventTime& time,
                        const BandLimits& band, const StationRec& station);

// "%s/quon_lumo_prepsyn %s %d %.2f %.2f > msgs.prepsyn"
Command prepSynCommand(const Settings& settings, std::string_view modelPrefix, int roundedKm,
                       const BandLimits& band);

// "%s/quon_invc > plot_d%d"
Command inversionCommand(const Settings& settings, int depth);

}  // namespace quon::sched
