#include "app/shell/DialogFactories.h"

#include "app/card/ModalManager.h"
#include "app/shell/ProxyDialog.h"
#include "app/shell/RippingDialog.h"

#include <boost/make_shared.hpp>

namespace {

// The proxy dialog as the manager runs it.
class CProxyModalDialog : public IModalDialog {
public:
    explicit CProxyModalDialog(boost::shared_ptr<AProxyDialog> dialog) : m_dialog(std::move(dialog)) {}
    bool ShowModal() override { return m_dialog->DoModal(); }

private:
    boost::shared_ptr<AProxyDialog> m_dialog;
};

// A function, not a lambda: the optimiser takes the copy of an empty lambda's whole buffer in the
// manager's boost::function for a read of uninitialised bytes and warns in the release build.
boost::shared_ptr<IModalDialog> CreateProxyModalDialog() {
    return boost::make_shared<CProxyModalDialog>(CreateProxyDialog());
}

}  // namespace

void RegisterDialogFactories() {
    CModalManager::GetInstance().SetProxyDialogFactory(CreateProxyModalDialog);
    CModalManager::GetInstance().SetRippingDialogFactory(CreateRippingDialog);
}
