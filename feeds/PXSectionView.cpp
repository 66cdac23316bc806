/*
 * Builds one button per title, tagged with its index, and moves the selection between them. A tap
 * reads the tag back, goes through setSelectedSection and then sends value-changed.
 */
#include "feeds/PXSectionView.h"

#include "os/ui/Label.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXSectionView) {}

void PXSectionView::initWithTitles(const std::vector<std::string>& titles) {
  titles_ = titles;
  std::weak_ptr<PXSectionView> weak = std::static_pointer_cast<PXSectionView>(shared_from_this());
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    auto b = std::make_shared<BedgeButton>();
    b->titleLabel()->setFont(Font::boldSystemFont(16));
    b->setTitleColor_forState(Color::rgb255(162, 234, 184), ControlStateNormal);
    b->setTitleColor_forState(Color::white(1, 1), ControlStateSelected);
    b->setTitle_forState(titles_[i], ControlStateNormal);
    b->setTag(static_cast<long>(i));
    // The button keeps this closure, so holding the button or the bar strongly in it would keep
    // them alive for good.
    std::weak_ptr<BedgeButton> wb = b;
    b->addAction_forControlEvents(
        [weak, wb](Control&, Event*) {
          auto s = weak.lock();
          auto button = wb.lock();
          if (s && button) s->buttonClick(button);
        },
        ControlEventTouchUpInside);
    addSubview(b);
    buttonArray_.push_back(b);
  }
  // Applies the section stored so far, 0 by default, now that there are buttons to select.
  setSelectedSection(selectedSection_);
}

void PXSectionView::layoutSubviews() {
  Control::layoutSubviews();
  for (std::size_t i = 0; i < buttonArray_.size(); ++i)
    buttonArray_[i]->setFrame(makeRect(static_cast<double>(i) * 68, 0, 40, 44));
}

void PXSectionView::buttonClick(const std::shared_ptr<BedgeButton>& button) {
  setSelectedSection(static_cast<std::size_t>(button->tag()));
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PXSectionView::bedge_section(bool show, std::size_t section) {
  if (section < buttonArray_.size()) buttonArray_[section]->bedge()->setHidden(!show);
}

void PXSectionView::setSelectedSection(std::size_t section) {
  // The index is stored even when no button has it; the old title is then deselected and none
  // takes its place.
  selectedSection_ = section;
  if (auto previous = selectedButton_.lock()) previous->setSelected(false);
  if (section >= buttonArray_.size()) return;
  auto b = buttonArray_[section];
  b->setSelected(true);
  // Choosing a section counts as seeing its news, so its red dot goes.
  b->bedge()->setHidden(true);
  selectedButton_ = b;
}

void PXSectionView::setSectionSelect(std::size_t section) {
  setSelectedSection(section);
  sendActionsForControlEvents(ControlEventValueChanged);
}
