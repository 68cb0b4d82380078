// Sends notifications the way the recorder does: the mail and SMS settings,
// an SMS provider and the filter are stored, then one camera-added
// notification goes out by thread. The mail reaches an SMTP sink that the
// demo starts on 127.0.0.1 (aiosmtpd), the SMS a small gateway of its own.
#include "demo_common.h"

#include "camera/camera.h"
#include "foundation/ekmsgsender.h"
#include "notify/ekmail.h"
#include "notify/eksms.h"
#include "notify/notification.h"
#include "notify/notificationfilter.h"
#include "notify/notificationsms.h"
#include "notify/smsprovider.h"
#include "platform/kyvosms.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <cstdio>
#include <cstdlib>

// The settings are stored first and the notification is sent last, because the senders learn the
// mail server, the SMS provider and the wanted channels from what was saved. Both receivers are
// started before that, since their ports go into the settings. Sending happens on other threads,
// so main waits for the senders to go idle and only then checks what the sink and the gateway got.
int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("notify\n");
    bool ok = true;

    ok &= DemoStep("install the English texts", DemoInstallTexts());

    char folder[] = "/tmp/ekvane-demo-sink-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    DemoSmtpSink sink(folder);
    ok &= DemoStep("start an SMTP sink on 127.0.0.1", sink.port() > 0);
    DemoHttpServer gateway("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    ok &= DemoStep("start an SMS gateway on 127.0.0.1", gateway.port() > 0);

    Notification mail(NOTIFICATION_OWN_SERVER, "127.0.0.1", sink.port(), false, "", "", false,
                      false, "admin@example.org", "");
    ok &= DemoStep("save the mail settings", mail.Save() == 0);
    SMSProviderMgr providers;
    // The URL names no port; the gateway's is passed on its own. The two marked places are filled
    // in for each message.
    SMSProvider provider("Local gateway", gateway.port(), "",
                         "http://127.0.0.1/send?to=%PHONE%&text=%MESSAGE%", ",", false);
    // A provider of this name left by an earlier run is removed first. The step needs that removal
    // to return 0 even when there was none.
    ok &= DemoStep("add an SMS provider", providers.DelProviderByName("Local gateway") == 0 &&
                                              providers.AddProvider(provider) == 0);
    // The "1" and "5550100" are joined into the number 15550100 that the gateway sees.
    NotificationSMS sms(NOTIFICATION_SMS_PROVIDER, "Local gateway", "demo", "demo", "1", "5550100",
                        "", "", false, 0);
    ok &= DemoStep("save the SMS settings", sms.Save() == 0);
    NotificationFilter filter;
    // The channels are bit flags, so one setting can turn on both.
    filter.SetFilterSettingByType(EK_NOTIFY_ADD_CAMERA, EK_NOTIFY_BY_MAIL | EK_NOTIFY_BY_SMS);
    ok &= DemoStep("send camera-added notifications by mail and SMS", filter.Save() == 0);

    Camera camera;
    camera.SetName("Front door");
    EKMsgSender sender;
    ok &= DemoStep("notify that a camera was added",
                   sender.SendByThread(EK_NOTIFY_ADD_CAMERA, &camera, nullptr, nullptr) == 0);
    // SendByThread returning 0 does not mean delivery. Mail and SMS have separate waits, and the
    // last one covers the SMS requests themselves.
    ok &= DemoStep("the senders finished", EKMailSenderWaitIdle(20000) && EKSmsSenderWaitIdle(20000) &&
                                               KYVOSmsWaitForSends(20000));
    ok &= DemoStep("the sink received the mail", sink.WaitForMail(5000));
    std::string received = sink.Mail();
    ok &= DemoStep("it names the camera", received.find("The camera Front door was added") !=
                                               std::string::npos);
    // The gateway is joined before its request line is read for the print and the check.
    gateway.Join();
    printf("  gateway saw: %s\n", gateway.requestLine().c_str());
    // The SMS has its own wording, without the mail's leading "The", and its spaces arrive as plus
    // signs.
    ok &= DemoStep("the gateway received the SMS",
                   gateway.requestLine() ==
                       "GET /send?to=15550100&text=Camera+Front+door+was+added HTTP/1.1");
    std::string cleanup = std::string(folder);
    ZUMTExecv({"/bin/rm", "-rf", cleanup});
    return ok ? 0 : 1;
}
