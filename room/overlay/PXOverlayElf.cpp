// The room overlay's elf hooks: an elf figure that comes out to speak the waiting
// lines one by one (3.0 s apart) and goes back when they are spoken, its bubble, its
// card, the one-time guide, and the request for the room's elf. Nothing in the room
// puts an elf figure on screen yet; these hooks act once one is set.
#include "app/utils/PXExtensions.h"
#include "elves/public/PXElfChatBubbleView.h"
#include "elves/public/PXElfInfoView.h"
#include "elves/public/PXLiveElfGuideView.h"
#include "elves/public/PXLiveRoomElfView.h"
#include "os/core/Json.h"
#include "os/core/Log.h"
#include "os/runloop/RunLoop.h"
#include "os/system/UserDefaults.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXOverlayElf.h"
#include "room/overlay/PXLiveInteractionControllerHttpRequstionMange.h"

using namespace os::ui;

namespace {

// The figure and the guide hold their delegates weakly; the overlay keeps these,
// which forward to it while it lives.
class OverlayElfDelegate : public PXElfDelegate, public PXLiveElfGuideViewDelegate {
 public:
  explicit OverlayElfDelegate(std::weak_ptr<PXOverlayElf> piece) : piece_(std::move(piece)) {}
  void elfWillShow() override { call(&PXOverlayElf::elfWillShow); }
  void elfDidShow() override { call(&PXOverlayElf::elfDidShow); }
  void elfTap() override { call(&PXOverlayElf::elfTap); }
  void elfWillHide() override { call(&PXOverlayElf::elfWillHide); }
  void elfDidHide() override { call(&PXOverlayElf::elfDidHide); }
  void liveElfGuideViewDisapear() override { call(&PXOverlayElf::liveElfGuideViewDisapear); }

 private:
  // Locking turns the weak reference into a strong one for the length of the call, so the piece
  // can't be destroyed halfway through a hook. Once the piece is gone, a late report from the
  // figure or the guide does nothing.
  void call(void (PXOverlayElf::*op)()) {
    if (auto o = piece_.lock()) ((*o).*op)();
  }
  std::weak_ptr<PXOverlayElf> piece_;
};

constexpr const char* kElfTipKey = "SandBox_ElfTip";
constexpr const char* kElfIdleLine = "你点我干嘛呢？";

}  // namespace

// One object plays both delegate roles. It is made on the first request and stored in both fields,
// and those fields are what keeps it alive.
std::shared_ptr<PXElfDelegate> PXOverlayElf::elfDelegate() {
  if (!elfDelegate_) {
    auto d = std::make_shared<OverlayElfDelegate>(weakSelf<PXOverlayElf>());
    elfDelegate_ = d;
    elfGuideDelegate_ = d;
  }
  return elfDelegate_;
}

std::shared_ptr<PXLiveElfGuideViewDelegate> PXOverlayElf::elfGuideDelegate() {
  // Called for its side effect: it fills elfGuideDelegate_ together with elfDelegate_, so the
  // guide can be asked for first.
  elfDelegate();
  return elfGuideDelegate_;
}

// A null figure is accepted. The speaking hooks test elf_ before they use it.
void PXOverlayElf::setElf(std::shared_ptr<PXLiveRoomElfView> figure) {
  elf_ = std::move(figure);
  if (elf_) elf_->setDelegate(elfDelegate());
}

// An accepted reply is only written to the log and sets no figure. A failure shows the error's
// domain as a toast. Without a room model the request goes out with live id 0.
void PXOverlayElf::getElf() {
  std::weak_ptr<PXOverlayElf> weak = weakSelf<PXOverlayElf>();
  PXLiveInteractionControllerHttpRequstionMange::loadLivePetWithLiveid_successBlock_failedBlock(
      room_->model ? room_->model->liveId : 0,
      [weak](const os::Dictionary& reply) {
        if (weak.expired()) return;
        os::log("room elf: " + os::json::write(os::Value(reply)).text);
      },
      [weak](const os::ErrorRef& error) {
        if (weak.expired()) return;
        UIViewControllerToast::showMessage(error ? error->domain : std::string());
      });
}

void PXOverlayElf::elfWillShow() {}

// The first line is spoken at once and the timer brings the rest. With three lines waiting they
// come at 0, 3 and 6 seconds, and the tick at 9 seconds finds nothing left and sends the elf back.
void PXOverlayElf::elfDidShow() {
  if (elfTextArr_.empty()) randomElfSpeaking();
  // A timer left from an earlier showing must stop first, or two timers would drain the same lines
  // and halve the pause between them.
  if (auto old = elfLink_.lock()) old->invalidate();
  std::weak_ptr<PXOverlayElf> weak = weakSelf<PXOverlayElf>();
  elfLink_ = os::RunLoop::main().scheduleTimer(
      kElfSpeechInterval, true,
      [weak](os::Timer& timer) {
        // The timer repeats, so it has to stop itself once the piece is gone.
        if (auto self = weak.lock()) self->elfSpeaking();
        else timer.invalidate();
      },
      os::RunLoopMode::Common);
  elfSpeaking();
}

void PXOverlayElf::randomElfSpeaking() { addElfText(kElfIdleLine); }

// The line is stored before the figure is asked to show, so elfDidShow finds it waiting and does
// not add the idle line.
void PXOverlayElf::addElfText(const std::string& text) {
  elfTextArr_.push_back(text);
  // A new line brings the elf out when it is not out already.
  if (elf_ && !elf_->isShow()) elf_->letElfShow();
}

void PXOverlayElf::elfSpeaking() {
  if (!elfTextArr_.empty()) {
    // The text is copied out because erasing the front element ends the life of the string it
    // refers to.
    std::string line = elfTextArr_.front();
    elfTextArr_.erase(elfTextArr_.begin());
    elfSpeakingWithTextStr(line);
    return;
  }
  // With no lines left the timer stops before the elf goes back. A running timer would repeat the
  // call to go back every 3 seconds.
  if (auto timer = elfLink_.lock()) timer->invalidate();
  elfLink_.reset();
  if (elf_) elf_->letElfBack();
}

void PXOverlayElf::elfSpeakingWithTextStr(const std::string& text) {
  // A line that comes before the view is loaded is lost, since elfSpeaking has already taken it
  // off the list.
  if (!room_->isViewLoaded()) return;
  if (!elfBubble) elfBubble = std::make_shared<PXElfChatBubbleView>();
  if (!elfBubble->superview()) (room_->mainView ? room_->mainView : room_->root)->addSubview(elfBubble);
  elfBubble->setTextStr(text);
  double width = PXElfChatBubbleView::widthForBubbleWithObject(text);
  double elfWidth = elf_ ? elf_->width() : 0;
  // The bubble's right edge meets the left edge of a figure standing at the right of the screen.
  // With a root 375 wide, a figure of 80 and a bubble of 120, x is 375 - 80 - 120 = 175. Without a
  // figure the bubble sits against the right edge at the top.
  elfBubble->setFrame(makeRect(room_->root->width() - elfWidth - width, elf_ ? elf_->y() : 0, width, elfBubble->height()));
  elfBubble->setHidden(false);
}

// The card is made once and reused. It is centred only if the view is loaded when it is made;
// otherwise it keeps the origin (0, 44).
std::shared_ptr<PXElfInfoView> PXOverlayElf::elfInfoView() {
  if (!elfInfoView_) {
    elfInfoView_ = PXElfInfoView::createView();
    elfInfoView_->setFrame(makeRect(0, 44, 294, 279));
    if (room_->isViewLoaded()) elfInfoView_->setCenter({room_->root->width() / 2, room_->root->height() / 2});
  }
  return elfInfoView_;
}

void PXOverlayElf::elfTap() {
  auto card = elfInfoView();
  card->liveRoomShow();
  if (room_->mainView) room_->mainView->addSubview(card);
}

void PXOverlayElf::elfWillHide() {
  // The bubble is hidden but stays in its superview, and elfSpeakingWithTextStr shows it again
  // with the next line.
  if (elfBubble) elfBubble->setHidden(true);
}

void PXOverlayElf::elfDidHide() {
  if (elfBubble) elfBubble->setHidden(true);
}

void PXOverlayElf::liveElfGuideViewDisapear() {
  auto& defaults = os::UserDefaults::standard();
  defaults.setBool_forKey(true, kElfTipKey);
  defaults.synchronize();
}
