/*
 * A bar of equally wide buttons showing amounts, with a thin line under the selected one. A tap
 * goes through buttonClick, which changes the selection and then sends the value-changed event;
 * calling setSelectedSection directly sends none. Button tags carry the section index, offset by
 * kFirstTag.
 */
#include "gifts/KernixSection.h"

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(KernixSection) {}

namespace {
std::string kernixSectionTitle(std::size_t index, std::int64_t incomeAll, std::int64_t income) {
  return index == 0 ? "累计 " + std::to_string(incomeAll) : "本次 " + std::to_string(income);
}
}  // namespace

KernixSection::KernixSection(const std::vector<std::string>& titles, std::int64_t incomeAll, std::int64_t income) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto button = std::make_shared<Button>();
    button->titleLabel()->setFont(Font::systemFont(16));
    button->setTitleColor_forState(PXAppUtils::colorWithHexString("#999999"), ControlStateNormal);
    button->setTitleColor_forState(Color::black(), ControlStateSelected);
    button->setTag(kFirstTag + static_cast<long>(i));
    button->setTitle_forState(kernixSectionTitle(i, incomeAll, income), ControlStateNormal);
    button->addAction_forControlEvents(
        [](Control& sender, Event*) {
          // The bar is found through the button's superview, so the stored action holds no
          // reference to it.
          auto bar = std::dynamic_pointer_cast<KernixSection>(sender.superview());
          auto b = dynamic_cast<Button*>(&sender);
          if (bar && b) bar->buttonClick(*b);
        },
        ControlEventTouchUpInside);
    addSubview(button);
    buttonArray.push_back(button);
  }
  lineView = std::make_shared<ImageView>(makeRect(0, 0, 60, 1));
  lineView->setBackgroundColor(PXAppUtils::colorWithHexString("#0eaa22"));
  addSubview(lineView);
  // Comes last because selecting moves the line and needs the buttons in place. With no titles it
  // does nothing.
  setSelectedSection(0);
}

void KernixSection::buttonClick(Button& button) {
  setSelectedSection(static_cast<std::uint64_t>(button.tag() - kFirstTag));
  sendActionsForControlEvents(ControlEventValueChanged);
}

void KernixSection::setSelectedSection(std::uint64_t section) {
  // An index out of range keeps the current selection.
  if (section >= buttonArray.size()) return;
  if (selectedButton) selectedButton->setSelected(false);
  selectedSection_ = section;
  selectedButton = buttonArray[section];
  selectedButton->setSelected(true);
  lineView->setCenterX(selectedButton->centerX());
}

void KernixSection::incomeAll_Andincome(std::int64_t incomeAll, std::int64_t income) {
  for (auto& b : buttonArray) {
    if (b->tag() == kFirstTag) b->setTitle_forState(kernixSectionTitle(0, incomeAll, income), ControlStateNormal);
    if (b->tag() == kFirstTag + 1) b->setTitle_forState(kernixSectionTitle(1, incomeAll, income), ControlStateNormal);
  }
}

void KernixSection::layoutSubviews() {
  Control::layoutSubviews();
  if (buttonArray.empty()) return;
  // With a width of 320 and two buttons, each is 160 wide; the second has its centre at 240, so
  // the line runs from 210 to 270.
  double w = width() / static_cast<double>(buttonArray.size());
  for (std::size_t i = 0; i < buttonArray.size(); ++i)
    buttonArray[i]->setFrame(makeRect(w * static_cast<double>(i), 0, w, height() - 1));
  lineView->setFrame(makeRect(0, height() - 1, 60, 1));
  // Setting the frame put the line back at x 0, so it is centred again under the selected button's
  // new frame.
  if (selectedButton) lineView->setCenterX(selectedButton->centerX());
}
