// The About page's two labels over CAbout.
#include "control/ui/aboutpage.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

QtAboutPage::QtAboutPage(PanelContext& context, QWidget* parent) : QtControlPage(parent), core_(context)
{
    title_ = new QLabel(this);
    title_->setObjectName("title");
    components_ = new QLabel(this);
    components_->setObjectName("components");
    // The list's labels are padded to one width: a fixed-pitch font keeps
    // the versions in a column.
    components_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    components_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(components_);
    layout->addStretch();
}

void QtAboutPage::LoadFromCore()
{
    title_->setText(QString::fromStdString(core_.title));
    components_->setText(QString::fromStdString(core_.components).remove('\r'));
}
