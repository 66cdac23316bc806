/*
 * Builds a row of equal-width title buttons above a thin separator and keeps one of them selected.
 * A tap and a call to setSectionSelect both pass through setSelectedSection, which marks the
 * button, lays the row out again and tells the delegate; the value-changed event follows. The
 * position in buttonArray is also the button's tag and the index the delegate gets.
 */
#include "elves/PXMyElfSectionView.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXMyElfSectionView) {}

std::shared_ptr<PXMyElfSectionView> PXMyElfSectionView::initWithTitles(const std::vector<std::string>& titles) {
  auto v = std::make_shared<PXMyElfSectionView>();
  v->titles = titles;
  auto font = os::gfx::Font::fontWithName("HelveticaNeue-Light", 16).value_or(os::gfx::Font::systemFont(16));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto b = std::make_shared<Button>();
    b->setTitle_forState(titles[i], ControlStateNormal);
    b->titleLabel()->setFont(font);
    b->setTitleColor_forState(Color::rgb255(153, 153, 153), ControlStateNormal);
    b->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateSelected);
    b->setTag(static_cast<long>(i));
    // The view owns the button and the button owns this action, so a strong reference back would
    // form a cycle.
    b->addAction_forControlEvents(
        os::bindWeak(v, [](PXMyElfSectionView& s, Control& sender, Event*) {
          s.buttonClick(static_cast<Button&>(sender));
        }),
        ControlEventTouchUpInside);
    v->buttonArray.push_back(b);
    v->addSubview(b);
  }
  v->separator_ = std::make_shared<View>();
  v->separator_->setBackgroundColor(Color::rgb255(219, 219, 219));
  v->addSubview(v->separator_);
  v->underline_ = std::make_shared<ImageView>();
  v->underline_->setImage(os::gfx::Image::named("tab_active_line"));
  v->underline_->setBackgroundColor(Color::rgb255(14, 170, 34));
  v->addSubview(v->underline_);
  // Comes last because layoutSubviews uses separator_ and underline_; the delegate is still unset,
  // so this first selection is not reported.
  v->setSelectedSection(v->selectedSection);
  return v;
}

void PXMyElfSectionView::buttonClick(Button& button) {
  setSelectedSection(static_cast<std::size_t>(button.tag()));
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PXMyElfSectionView::setSelectedSection(std::size_t index) {
  if (index >= buttonArray.size()) return;
  selectedSection = index;
  for (std::size_t i = 0; i < buttonArray.size(); ++i) buttonArray[i]->setSelected(i == index);
  setNeedsLayout();
  layoutSubviews();
  if (auto d = delegate.lock()) d->sectionSelect(index);
}

void PXMyElfSectionView::setSectionSelect(std::size_t index) {
  setSelectedSection(index);
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PXMyElfSectionView::layoutSubviews() {
  Control::layoutSubviews();
  if (buttonArray.empty()) return;
  double w = width() / static_cast<double>(buttonArray.size());
  for (std::size_t i = 0; i < buttonArray.size(); ++i) buttonArray[i]->setFrame(makeRect(i * w, 12, w, 25));
  separator_->setFrame(makeRect(0, 41.5, width(), 0.5));
  underline_->setFrame(makeRect(0, 41.5, 40, 0.5));
  // With three titles in a width of 300, w is 100, and index 1 centres the underline at 100 + 50 =
  // 150.
  underline_->setCx(buttonArray[selectedSection]->frame().origin.x + w / 2);
}
