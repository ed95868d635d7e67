// The CD Ripping dialog with an emulated drive, holding an audio disc, as the computer's only drive, and
// no disc catalogue: the disc's lookup fails as the dialog first shows, and its first message says so.
#pragma once

#include "app/card/ModalManager.h"
#include "app/shell/RippingDialog.h"
#include "tests/support/EmulatedCdDrive.h"
#include "tests/support/ScopedEnvironment.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace shelltest {

constexpr char kRippingDevice[] = "/dev/sr-gbxdialogs";

class RippingDialogWithADisc : public CRippingDialog {
protected:
    GT::CDriveList ListDrives() const override {
        return {{kRippingDevice, std::string("CD (") + kRippingDevice + ")"}};
    }
};

class RippingWithADisc : public IModalDialog {
public:
    bool ShowModal() override {
        RippingDialogWithADisc dialog;
        return dialog.ShowModal();
    }
};

// For its life: the drive with its disc in place and the catalogue away (`absentCatalogue`, a path
// where none is). The program's CD Ripping opens the dialog on it once UseIt has run (after start-up,
// which sets the program's own).
class DiscWithoutCatalogue {
public:
    explicit DiscWithoutCatalogue(const std::string& absentCatalogue)
        : m_noCatalogue("TMSDK_CATALOGUE", absentCatalogue) {}
    static void UseIt() {
        CModalManager::GetInstance().SetRippingDialogFactory([] { return boost::make_shared<RippingWithADisc>(); });
    }

private:
    gbxtest::ScopedEnvironment m_noCatalogue;
    gbxtest::EmulatedDriveInstaller m_installer{
        kRippingDevice, std::make_shared<gbxtest::EmulatedCdDrive>(gbxtest::EmulatedDisc::Audio({0, 80, 170}, 270))};
};

}  // namespace shelltest
