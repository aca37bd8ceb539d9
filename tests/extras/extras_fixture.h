#pragma once

// The main window on the real serial layer with the simulated module pinned as COM20 (several stations
// on one line), its panel open on that port, and the moves the extras' tests make.

#include "extras_menu.h"
#include "frm_main.h"
#include "sim_module.h"
#include "test_environment.h"
#include "test_window.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace mv61q::testing {

inline constexpr int PinnedPort = 20;
// Generous: other programs build and test on the same two cores.
inline constexpr int WaitMs = 30000;

class ExtrasTest : public ::testing::Test {
public:
    // The module answers at stations 1 and 5, every reading exactly its set temperature
    // (station 1: CH1 25 °C, CH2 60 °C, CH4 150 °C, ...; station 5 10 °C higher), channel 3 open.
    static QStringList ModuleOptions() {
        return {"--stations", "1,5", "--steady", "--id", "4321", "--open-channel", "3"};
    }

    void StartModule() {
        sim = std::make_unique<SimModule>(PinnedPort, ModuleOptions());
        ASSERT_FALSE(sim->devicePath().isEmpty()) << "the simulated module did not start";
    }

    // Starts the module, loads the window and opens the pinned port from the panel.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartModule());
        ASSERT_NO_FATAL_FAILURE(LoadWindow());
    }
    // A fresh window with the pinned port open in its panel.
    void LoadWindow() {
        if (window)
            window->close();
        window = std::make_unique<RealWindow>();
        window->show();
        auto* ports = window->control<QComboBox>("ComboPort");
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(PinnedPort)));
        ASSERT_GE(ports->currentIndex(), 0) << "the pinned port is listed";
        auto* rates = window->control<QComboBox>("Combt");
        rates->setCurrentIndex(rates->findText("9600"));
        window->control<QLineEdit>("Slaveaddr")->setText("1");
        Press("cmdOpenPort");
        ASSERT_TRUE(PortObject(*window).PortOpen());
    }

    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        sim.reset();
    }

    void Press(const char* button) { window->control<QPushButton>(button)->click(); }
    void Trigger(const char* action) {
        ContextEntry(*window, action).trigger();
    }
    // Requests the module has received so far.
    qsizetype Requests() const { return sim->Log().count(QStringLiteral(" RX ")); }
    bool PanelOpen() const { return PortObject(*window).PortOpen(); }
    // The last message box's text, or "" when none came since `from`.
    QString MessageSince(std::size_t from) const {
        return window->messages.shown.size() > from ? window->messages.shown.back().text : QString();
    }

    std::unique_ptr<SimModule> sim;
    std::unique_ptr<RealWindow> window;
};

} // namespace mv61q::testing
