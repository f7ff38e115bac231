// The property sheet over PanelSheet: tabs, lazy pages, OK, Cancel, Apply.
#include "control/ui/propertysheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "control/core/startup.h"

namespace {

// A Qt page as the core sheet drives it; the widget belongs to its tab.
class QtSheetPage : public SheetPage {
public:
    explicit QtSheetPage(QtControlPage* page) : page_(page) {}
    ControlPage& Core() override { return page_->Core(); }
    void StoreToCore() override { page_->StoreToCore(); }
    void LoadFromCore() override { page_->LoadFromCore(); }

private:
    QtControlPage* page_;
};

} // namespace

QtPropertySheet::QtPropertySheet(PanelContext& context, const std::vector<PanelPageEntry>& pages, QWidget* parent)
    : QDialog(parent), context_(context), entries_(pages), pages_(pages.size(), nullptr),
      sheet_(static_cast<int>(pages.size()), [this](int tab) -> std::unique_ptr<SheetPage> {
          QWidget* holder = tabs_->widget(tab);
          QtControlPage* page = entries_[tab].make(context_, holder);
          if (!page) {
              return nullptr;
          }
          holder->layout()->addWidget(page);
          page->show(); // its tab may be on screen already
          page->SetModifiedHandler([this] { apply_->setEnabled(true); });
          pages_[tab] = page;
          return std::make_unique<QtSheetPage>(page);
      })
{
    setWindowTitle(kSheetCaption);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    for (const PanelPageEntry& entry : entries_) {
        auto* holder = new QWidget(tabs_);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs_->addTab(holder, entry.tab);
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons_->button(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
        if (ApplyPages()) {
            accept();
        }
    });
    connect(apply_, &QPushButton::clicked, this, [this] { ApplyPages(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);

    // The pages are made later, one at a time: the sheet starts at a size
    // that holds a page of the suite rather than growing with each.
    resize(640, 480);
    if (!entries_.empty()) {
        tabs_->setCurrentIndex(0);
        OnTab(0);
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &QtPropertySheet::OnTab);
}

QtControlPage* QtPropertySheet::Page(int tab) const
{
    return tab >= 0 && tab < static_cast<int>(pages_.size()) ? pages_[tab] : nullptr;
}

void QtPropertySheet::OnTab(int tab) { sheet_.Activate(tab); }

bool QtPropertySheet::ApplyPages()
{
    int refused = sheet_.Apply();
    if (refused >= 0) {
        if (tabs_->currentIndex() != refused) {
            tabs_->setCurrentIndex(refused);
        }
        return false;
    }
    apply_->setEnabled(false);
    return true;
}
