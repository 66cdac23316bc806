// The picker view, the date picker, the picture picker stand-in and the input script.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "os/runloop/Clock.h"
#include "os/gfx/Image.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/system/Sandbox.h"
#include "os/ui/Animation.h"
#include "os/ui/Button.h"
#include "os/ui/DatePicker.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/InputScript.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/PickerView.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace picker_and_input_test {

using namespace os;
using namespace os::ui;

class Columns : public PickerViewDataSource, public PickerViewDelegate {
 public:
  std::vector<std::vector<std::string>> rows{{"a", "b", "c"}, {"x", "y"}};
  std::vector<std::pair<long, long>> picked;
  long numberOfComponentsInPickerView(PickerView&) override { return static_cast<long>(rows.size()); }
  long pickerView_numberOfRowsInComponent(PickerView&, long c) override { return static_cast<long>(rows[c].size()); }
  std::optional<std::string> pickerView_titleForRow_forComponent(PickerView&, long r, long c) override {
    return rows[c][r];
  }
  void pickerView_didSelectRow_inComponent(PickerView&, long r, long c) override { picked.push_back({r, c}); }
};

TEST(PickerView, ColumnsShowTheirSelectedRowAndOnlyAPersonsPickIsReported) {
  auto columns = std::make_shared<Columns>();
  auto picker = std::make_shared<PickerView>(makeRect(0, 0, 320, 180));
  picker->setDataSource(columns);
  picker->setDelegate(columns);
  picker->reloadAllComponents();
  EXPECT_EQ(picker->numberOfComponents(), 2);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  picker->selectRow_inComponent_animated(9, 0, false);  // kept within the column
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  auto shown = std::dynamic_pointer_cast<Label>(picker->viewForRow_forComponent(2, 0));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text(), "c");
  EXPECT_TRUE(columns->picked.empty());
  EXPECT_TRUE(picker->pickRow_inComponent(1, 1));
  EXPECT_FALSE(picker->pickRow_inComponent(5, 1));
  EXPECT_EQ(columns->picked, (std::vector<std::pair<long, long>>{{1, 1}}));
  // A column that shrinks keeps a row that exists.
  columns->rows[0] = {"only"};
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
}

// A finger drags a column row by row, a tap lands it on the row tapped, the wheel turns
// the column under the pointer; each landing is reported once.
TEST(PickerView, AFingerOrTheWheelTurnsTheColumnUnderIt) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto columns = std::make_shared<Columns>();
  columns->rows[0] = {"a", "b", "c", "d", "e", "f"};
  auto picker = std::make_shared<PickerView>(makeRect(0, 100, 320, 180));
  picker->setDataSource(columns);
  picker->setDelegate(columns);
  picker->reloadAllComponents();
  window->addSubview(picker);
  double rh = PickerView::kDefaultRowHeight, mid = 100 + 90;
  window->drag({80, mid}, {80, mid - 2 * rh});  // two rows up: two later rows come to the middle
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  window->tap({80, mid + rh});  // the row under the middle one
  EXPECT_EQ(picker->selectedRowInComponent(0), 3);
  window->drag({80, mid}, {80, mid + 9 * rh});  // past the first row: kept in the column
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_TRUE(picker->turnAt({240, 90}, 1));  // the second column
  EXPECT_FALSE(picker->turnAt({240, 90}, 1));  // already at its last row
  EXPECT_EQ(columns->picked, (std::vector<std::pair<long, long>>{{2, 0}, {3, 0}, {0, 0}, {1, 1}}));
}

TEST(DatePicker, DatesStayInRangeAndAPickSendsValueChanged) {
  px::test::MainLoop loop;
  auto picker = std::make_shared<DatePicker>();
  picker->setDatePickerMode(DatePickerMode::Date);
  double now = Clock::now();
  picker->setMinimumDate(Date{now - 1000 * 86400.0});
  picker->setMaximumDate(Date{now});
  int changes = 0;
  picker->addAction_forControlEvents([&](Control&, Event*) { ++changes; }, ControlEventValueChanged);
  picker->setDate(Date{now + 86400});  // in code: kept to the latest, nothing sent
  EXPECT_EQ(picker->date().seconds, now);
  EXPECT_EQ(changes, 0);
  picker->pickDate(DatePicker::dateOf({2000, 1, 1}));  // before the earliest
  EXPECT_EQ(picker->date().seconds, now - 1000 * 86400.0);
  EXPECT_EQ(changes, 1);
  auto day = DatePicker::dayOf(DatePicker::dateOf({1990, 2, 28}));
  EXPECT_EQ(day.year, 1990);
  EXPECT_EQ(day.month, 2);
  EXPECT_EQ(day.day, 28);
}

class Chooser : public ImagePickerControllerDelegate {
 public:
  Dictionary info;
  int cancels = 0;
  void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController&, const Dictionary& i) override {
    info = i;
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
};

TEST(ImagePickerController, ChosenPictureAndItsEditedSquare) {
  auto chooser = std::make_shared<Chooser>();
  auto picker = std::make_shared<ImagePickerController>();
  picker->setDelegate(chooser);
  picker->setAllowsEditing(true);
  picker->choosePicture(gfx::Image::filled(gfx::Color::white(), {300, 200}));
  auto edited = std::dynamic_pointer_cast<gfx::Image>(chooser->info.get(ImagePickerController::kEditedImage).object());
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->width(), 200);
  EXPECT_EQ(edited->height(), 200);
  picker->cancel();
  EXPECT_EQ(chooser->cancels, 1);
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
  ImagePickerController::setCameraAvailable(false);
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
  ImagePickerController::setCameraAvailable(true);
}

// The library shows the folder's pictures in name order (nothing else, within its
// budget); a tapped thumbnail, the shutter, "取消" and Escape end in the delegate.
TEST(ImagePickerController, TheLibraryIsAFolderAndTheCameraHasAShutter) {
  px::test::MainLoop loop;
  px::test::TempDir photos;
  auto red = gfx::Image::filled(gfx::Color::red(), {40, 30});
  red->writePNG(photos.path() + "/b.png");
  red->writePNG(photos.path() + "/a.PNG");
  std::ofstream(photos.path() + "/notes.txt") << "not a picture";
  std::ofstream(photos.path() + "/broken.jpg") << "not a picture either";
  ImagePickerController::setPhotoFolder(photos.path());
  EXPECT_EQ(ImagePickerController::libraryPictureFiles(),
            (std::vector<std::string>{photos.path() + "/a.PNG", photos.path() + "/b.png", photos.path() + "/broken.jpg"}));

  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto chooser = std::make_shared<Chooser>();
  auto library = std::make_shared<ImagePickerController>();
  library->setDelegate(chooser);
  window->setRootViewController(library);
  window->layoutIfNeeded();
  loop.runUntil([&] { return library->isViewLoaded(); }, 5);
  EXPECT_FALSE(library->chooseLibraryPicture(2));  // does not decode: nothing chosen
  EXPECT_FALSE(library->chooseLibraryPicture(7));
  EXPECT_TRUE(chooser->info.empty());
  window->tap({2 + 40, 64 + 40});  // the first thumbnail
  auto chosen = std::dynamic_pointer_cast<gfx::Image>(chooser->info.get(ImagePickerController::kOriginalImage).object());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->width(), 40);
  window->tap({375 - 36, 42});  // 取消
  EXPECT_TRUE(library->handleEscape());
  EXPECT_EQ(chooser->cancels, 2);

  // The camera's page shows the feed and its shutter takes the picture shown.
  struct Feed : CameraFeed {
    ImageRef picture = gfx::Image::filled(gfx::Color::white(), {64, 48});
    ImageRef currentPicture() override { return picture; }
  };
  ImagePickerController::setCameraFeed([] { return std::make_shared<Feed>(); });
  auto camera = std::make_shared<ImagePickerController>();
  camera->setSourceType(ImagePickerControllerSourceType::Camera);
  camera->setAllowsEditing(true);
  auto taker = std::make_shared<Chooser>();
  camera->setDelegate(taker);
  EXPECT_FALSE(camera->takePicture());  // not on screen: no feed yet
  window->setRootViewController(camera);
  loop.advance(0.2);
  EXPECT_TRUE(camera->takePicture());
  auto edited = std::dynamic_pointer_cast<gfx::Image>(taker->info.get(ImagePickerController::kEditedImage).object());
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->width(), 48);
  ImagePickerController::setCameraFeed(nullptr);
  ImagePickerController::setPhotoFolder("");
}

TEST(InputScript, StepsWaitForWhatTheyNameAndActLikeAPerson) {
  std::string error;
  EXPECT_TRUE(InputScript::parse("jump 1", &error).empty());
  EXPECT_EQ(error, "line 1: jump 1");

  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto field = std::make_shared<TextField>(makeRect(0, 0, 200, 40));
  field->setPlaceholder("密码");
  field->setText("old");
  window->addSubview(field);
  int taps = 0;
  auto steps = InputScript::parse("# sign in\ntype 密码 123456\ntap 登录\n");
  ASSERT_EQ(steps.size(), 2u);
  auto script = std::make_shared<InputScript>(steps);
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(1);
  EXPECT_EQ(field->text(), "123456");
  // The button comes later; the step waits for it.
  auto button = std::make_shared<Button>(makeRect(0, 50, 100, 40));
  button->setTitle_forState("登录", ControlStateNormal);
  button->addAction_forControlEvents([&](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  window->addSubview(button);
  loop.advance(1);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(script->finished());
  EXPECT_EQ(log, (std::vector<std::string>{"type 密码", "tap 登录", "done"}));
}

TEST(InputScript, TapAtAndDragTouchAtPointsAndSnapshotDrawsTheWindow) {
  std::string error;
  for (const char* wrong : {"tap-at 10", "tap-at x 10", "tap-at 10 20 30", "drag 1 2 3", "drag 1 2 3 4 5", "pause x"}) {
    EXPECT_TRUE(InputScript::parse(wrong, &error).empty()) << wrong;
    EXPECT_EQ(error, std::string("line 1: ") + wrong);
  }

  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  // A picture button without a title, with another view lying over its left half.
  auto button = std::make_shared<Button>(makeRect(100, 100, 60, 40));
  int taps = 0;
  button->addAction_forControlEvents([&](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  window->addSubview(button);
  window->addSubview(std::make_shared<View>(makeRect(100, 100, 30, 40)));
  // A view that hears right swipes.
  auto pad = std::make_shared<View>(makeRect(0, 300, 300, 100));
  auto swipe = std::make_shared<SwipeGestureRecognizer>();
  int swipes = 0;
  swipe->addAction([&](GestureRecognizer& r) { swipes += r.state() == GestureState::Ended; });
  pad->addGestureRecognizer(swipe);
  window->addSubview(pad);
  std::string picture = os::Sandbox::temporaryDirectory() + "/input-script/window.png";
  auto script = std::make_shared<InputScript>(
      InputScript::parse("tap-at 110 120\ntap-at 150 120\ndrag 20 350 250 350\nsnapshot " + picture + "\n"));
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(4);
  EXPECT_TRUE(script->finished());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(swipes, 1);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "snapshot " + picture);
  EXPECT_EQ(log.back(), "done");
  auto shot = os::gfx::Image::fromFile(picture);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size().width, window->bounds().size.width * Screen::main().scale());
}

// "expect-at" waits until a finger at the point would touch a view of the class named
// (a cell that comes with its list), then the next step touches it; a view that never
// comes there ends the script.
TEST(InputScript, ExpectAtWaitsForAViewOfItsClassUnderTheFinger) {
  std::string error;
  for (const char* wrong : {"expect-at 10 20", "expect-at x 20 Button", "expect-at 10 20 Button more"}) {
    EXPECT_TRUE(InputScript::parse(wrong, &error).empty()) << wrong;
    EXPECT_EQ(error, std::string("line 1: ") + wrong);
  }

  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  // Under the point first a view of another class.
  window->addSubview(std::make_shared<View>(makeRect(100, 100, 60, 40)));
  auto script = std::make_shared<InputScript>(InputScript::parse("expect-at 130 120 Button\ntap-at 130 120\n"));
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(3);
  EXPECT_TRUE(log.empty());
  // The button comes, its picture over it: the finger touches the picture, inside the button.
  auto button = std::make_shared<Button>(makeRect(100, 100, 60, 40));
  int taps = 0;
  button->addAction_forControlEvents([&](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  auto picture = std::make_shared<View>(makeRect(0, 0, 60, 40));
  picture->setUserInteractionEnabled(true);
  button->addSubview(picture);
  window->addSubview(button);
  loop.advance(3);
  EXPECT_EQ(log, (std::vector<std::string>{"expect-at 130 120 Button", "tap-at 130 120", "done"}));
  EXPECT_EQ(taps, 1);

  auto waiting = std::make_shared<InputScript>(InputScript::parse("expect-at 10 10 Button\ntap-at 10 10\n"));
  std::vector<std::string> waitLog;
  waiting->start([&](const std::string& line) { waitLog.push_back(line); });
  loop.advance(InputScript::kStepTimeout + 2);
  EXPECT_EQ(waitLog, (std::vector<std::string>{"gave up: expect-at 10 10 Button"}));
}

TEST(InputScript, KeysExpectedScreensEmptyListTextsAndQuit) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto field = std::make_shared<TextField>(makeRect(0, 0, 200, 40));
  window->addSubview(field);
  std::string searched;
  field->addAction_forControlEvents([&](Control& c, Event*) { searched = static_cast<TextField&>(c).text(); },
                                    ControlEventEditingDidEndOnExit);
  // The list's empty text once inside the window, once beside it (another page).
  auto shown = std::make_shared<Label>(makeRect(0, 100, 200, 20));
  shown->setText("还没有粉丝哦");
  auto beside = std::make_shared<Label>(makeRect(window->bounds().width() + 10, 100, 200, 20));
  beside->setText("还没有关注人哦");
  window->addSubview(shown);
  window->addSubview(beside);
  std::string front = "PXIndexController";
  bool quit = false;
  std::string dir = os::Sandbox::temporaryDirectory() + "/input-script-keys";
  auto script = std::make_shared<InputScript>(InputScript::parse(
      "pause 0.3\nempty-text 还没有粉丝哦\nempty-text 还没有关注人哦\ntap-at 100 20\nkey 小青\npress return\n"
      "expect PXSearchController\nsnapshot search.png\nquit\n"));
  script->setSnapshotDir(dir);
  script->setFrontScreen([&] { return front; });
  script->setQuit([&] { quit = true; });
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(4);
  EXPECT_EQ(searched, "小青");
  EXPECT_FALSE(field->isFirstResponder());
  // The step waits for the screen to come to the front.
  EXPECT_EQ(log.back(), "press return");
  front = "PXSearchController";
  loop.advance(3);
  EXPECT_TRUE(quit);
  EXPECT_TRUE(script->finished());
  std::vector<std::string> tail(log.end() - 5, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"expect PXSearchController", "empty list: 还没有粉丝哦",
                                            "snapshot " + dir + "/search.png", "quit", "done"}));
  EXPECT_TRUE(os::gfx::Image::fromFile(dir + "/search.png"));

  // A screen that never comes ends the script.
  auto waiting = std::make_shared<InputScript>(InputScript::parse("expect PXMeController\nquit\n"));
  waiting->setFrontScreen([&] { return front; });
  std::vector<std::string> waitLog;
  waiting->start([&](const std::string& line) { waitLog.push_back(line); });
  loop.advance(InputScript::kStepTimeout + 2);
  EXPECT_EQ(waitLog, (std::vector<std::string>{"gave up: expect PXMeController"}));
}

// "press escape" is the window's Escape: it waits until something in front takes the
// key, then goes on.
TEST(InputScript, PressEscapeIsTheWindowsEscapeOnceSomethingTakesIt) {
  std::string error;
  EXPECT_TRUE(InputScript::parse("press space", &error).empty());
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto nav = NavigationController::make(std::make_shared<ViewController>());
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController_animated(std::make_shared<ViewController>(), false);
  auto script = std::make_shared<InputScript>(InputScript::parse("press escape\npress escape\n", &error));
  ASSERT_FALSE(script->finished()) << error;
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(3);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"press escape"})) << "the first screen of a stack takes no Escape";
  nav->pushViewController_animated(std::make_shared<ViewController>(), false);
  loop.advance(3);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"press escape", "press escape", "done"}));
}

// "expect-video" waits until the host sees a moving picture on the front screen (a
// camera's first frame), past a step's usual bound when its own is longer, and ends
// the script when none has come by that bound.
TEST(InputScript, ExpectVideoWaitsForAPictureWithinItsOwnBound) {
  std::string error;
  EXPECT_TRUE(InputScript::parse("expect-video soon", &error).empty());
  auto bare = InputScript::parse("expect-video\n", &error);
  ASSERT_EQ(bare.size(), 1u) << error;
  EXPECT_EQ(std::atof(bare[0].target.c_str()), InputScript::kStepTimeout);

  px::test::MainLoop loop;
  bool shown = false;
  auto script = std::make_shared<InputScript>(InputScript::parse("pause 0\nexpect-video 40\nexpect-video 40\n"));
  script->setVideoShown([&] { return shown; });
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(InputScript::kStepTimeout + 10);
  EXPECT_EQ(log, (std::vector<std::string>{"pause 0"}));
  shown = true;
  loop.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"pause 0", "expect-video", "expect-video", "done"}));

  shown = false;
  auto waiting = std::make_shared<InputScript>(InputScript::parse("expect-video 20\nquit\n"));
  waiting->setVideoShown([&] { return shown; });
  std::vector<std::string> waitLog;
  waiting->start([&](const std::string& line) { waitLog.push_back(line); });
  loop.advance(19);
  EXPECT_TRUE(waitLog.empty());
  loop.advance(2);
  EXPECT_EQ(waitLog, (std::vector<std::string>{"gave up: expect-video 20"}));
  EXPECT_TRUE(waiting->finished());
}

// "settle" goes on once nothing is in flight for a moment: it waits for the host's
// requests and for an animation running to an end (an endless one does not hold it),
// and never longer than its bound.
TEST(InputScript, SettleWaitsForRequestsAndFiniteAnimationsWithinItsBound) {
  std::string error;
  EXPECT_TRUE(InputScript::parse("settle soon", &error).empty());
  auto bare = InputScript::parse("settle\n", &error);
  ASSERT_EQ(bare.size(), 1u) << error;
  EXPECT_EQ(std::atof(bare[0].target.c_str()), InputScript::kSettleTimeout);

  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto view = std::make_shared<View>(makeRect(0, 0, 100, 100));
  window->addSubview(view);
  auto spin = BasicAnimation::withKeyPath("opacity");
  spin->toValue = 0.5;
  spin->repeatCount = std::numeric_limits<double>::infinity();
  view->layer().addAnimation(spin, "spin");

  std::size_t inFlight = 1;
  auto script =
      std::make_shared<InputScript>(InputScript::parse("pause 0\nsettle 5\nwait 1\nsettle 1\nsettle 5\n"));
  script->setRequestsInFlight([&] { return inFlight; });
  std::vector<std::string> log;
  script->start([&](const std::string& line) { log.push_back(line); });
  loop.advance(2);
  EXPECT_EQ(log.back(), "pause 0");  // a request is still out
  // The reply lands and starts a slide: the step waits for the slide's end.
  inFlight = 0;
  auto slide = BasicAnimation::withKeyPath("opacity");
  slide->toValue = 0.0;
  slide->duration = 0.5;
  view->layer().addAnimation(slide, "slide");
  loop.advance(0.3);
  EXPECT_EQ(log.back(), "pause 0");
  loop.advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"pause 0", "settle", "wait 1"}));
  // A slide longer than the next step's bound: it goes on at its bound.
  slide->duration = 30;
  view->layer().addAnimation(slide, "slide");
  // A message over the window (a toast) holds the next one until it goes.
  auto toast = ProgressHUD::showHUDAddedTo_animated(window, false);
  toast->hide_afterDelay(false, 3.0);
  loop.advance(2.4);
  EXPECT_EQ(log.back(), "settle: busy after 1 s (an animation)");
  view->layer().removeAnimationForKey("slide");
  loop.advance(0.5);
  EXPECT_EQ(log.back(), "settle: busy after 1 s (an animation)");
  loop.advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"pause 0", "settle", "wait 1", "settle: busy after 1 s (an animation)",
                                           "settle", "done"}));
}

// The application's life cycle from a script, as the window's focus and minimising
// drive it: each verb reaches the application and its notifications; the verbs take
// no target.
TEST(InputScript, LifeCycleVerbsMoveTheApplication) {
  std::string error;
  for (const char* wrong : {"background now", "resign 1"}) {
    EXPECT_TRUE(InputScript::parse(wrong, &error).empty()) << wrong;
    EXPECT_EQ(error, std::string("line 1: ") + wrong);
  }
  px::test::MainLoop loop;
  auto& app = Application::shared();
  app.becomeActive();
  std::vector<std::string> heard;
  auto& center = NotificationCenter::defaultCenter();
  std::vector<ObserverToken> tokens;
  for (const char* name : {Application::kWillResignActiveNotification, Application::kDidBecomeActiveNotification,
                           Application::kDidEnterBackgroundNotification, Application::kWillEnterForegroundNotification})
    tokens.push_back(center.addObserverForName(name, [&heard, name](const Notification&) { heard.push_back(name); }));
  auto steps = InputScript::parse("resign\nactivate\nbackground\nforeground\n", &error);
  ASSERT_EQ(steps.size(), 4u) << error;
  auto script = std::make_shared<InputScript>(steps);
  std::vector<ApplicationState> states;
  script->start([&](const std::string&) { states.push_back(app.applicationState()); });
  loop.advance(5);
  for (auto& t : tokens) center.removeObserver(t);
  EXPECT_TRUE(script->finished());
  // (the last one as the log hears "done")
  EXPECT_EQ(states, (std::vector<ApplicationState>{ApplicationState::Inactive, ApplicationState::Active,
                                                   ApplicationState::Background, ApplicationState::Active,
                                                   ApplicationState::Active}));
  EXPECT_EQ(heard, (std::vector<std::string>{Application::kWillResignActiveNotification,
                                             Application::kDidBecomeActiveNotification,
                                             Application::kWillResignActiveNotification,
                                             Application::kDidEnterBackgroundNotification,
                                             Application::kWillEnterForegroundNotification,
                                             Application::kDidBecomeActiveNotification}));
}

}  // namespace picker_and_input_test
