// The result page of one depth, drawn with mt_plot.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <numbers>

#include "penplot.h"
#include "quon/invc.hpp"
#include "quon_invb.h"

namespace quon::invc {
namespace {

// A landscape letter page holds the three panels, the text block at x 8 and
// the diagram centred at (9, 3).
constexpr double kPageWidth = 11.0;
constexpr double kPageHeight = 8.5;

}  // namespace

std::string pagePdfName(int depth) {
    return "mt_page_d" + std::to_string(depth) + ".pdf";
}
std::string pagePngName(int depth) {
    return "mt_page_d" + std::to_string(depth) + ".png";
}

Outcome<bool> drawPage(std::span<const Station> stations, const Fit& fit, const Result& r) {
    std::vector<DATA> ss(stations.size());
    std::vector<GREEN> gg(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        DATA& d = ss[i];
        d.zz = s.window.dataStart;
        d.nn = s.window.length;
        d.np = static_cast<int>(s.data.samples());
        d.dt = s.data.dt;
        d.t = const_cast<float*>(s.data.traces[0].data());
        d.r = const_cast<float*>(s.data.traces[1].data());
        d.z = const_cast<float*>(s.data.traces[2].data());
        d.dist = s.distance;
        d.azi = static_cast<float>(s.azimuth * std::numbers::pi / 180.0);
        d.vr = static_cast<float>(fit.stationVR[i]);
        s.name.copy(d.name, sizeof d.name - 1);
        d.name[std::min(s.name.size(), sizeof d.name - 1)] = '\0';
        GREEN& g = gg[i];
        g.zz = s.window.greenStart;
        g.nn = s.window.length;
        g.np = static_cast<int>(s.green.samples());
        g.dt = s.green.dt;
        float** u[8] = {&g.u1, &g.u2, &g.u3, &g.u4, &g.u5, &g.u6, &g.u7, &g.u8};
        for (int k = 0; k < 8; ++k) *u[k] = const_cast<float*>(s.green.traces[k].data());
    }
    double dmt[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) dmt[a][b] = r.m[a][b];
    const auto& m = r.mech;

    auto draw = [&](const std::string& name) -> bool {
        if (penplot_open(name.c_str(), kPageWidth, kPageHeight) != 0) return false;
        mt_plot(ss.data(), gg.data(), static_cast<int>(ss.size()),
                static_cast<float>(m.plane1.strike), static_cast<float>(m.plane1.rake),
                static_cast<float>(m.plane1.dip), static_cast<float>(m.plane2.strike),
                static_cast<float>(m.plane2.rake), static_cast<float>(m.plane2.dip), dmt,
                static_cast<float>(m.pdc), static_cast<float>(m.pclvd), 0.0f,
                static_cast<float>(m.mo), static_cast<float>(m.mw),
                static_cast<float>(fit.residualVariance), static_cast<float>(r.varianceReduction));
        return penplot_close() == 0;
    };

    // Finishing a page (compressing the PDF, encoding the PNG) is most of a
    // run's time, so the PDF is drawn by a child process while this one draws
    // the PNG. The child's amplitude lines would repeat this one's, so its
    // standard error goes nowhere.
    const std::string pdf = pagePdfName(r.depth);
    const std::string png = pagePngName(r.depth);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        _exit(draw(pdf) ? 0 : 1);
    }
    bool pdfDrawn = false;
    if (child < 0) {
        pdfDrawn = draw(pdf);  // no second process: one page after the other
    }
    const bool pngDrawn = draw(png);
    if (child > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        pdfDrawn = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!pdfDrawn) return Outcome<bool>::failure("cannot write the result page " + pdf);
    if (!pngDrawn) return Outcome<bool>::failure("cannot write the result page " + png);
    return true;
}

}  // namespace quon::invc
