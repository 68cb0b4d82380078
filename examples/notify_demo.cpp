// Sends notifications the way the recorder does: the mail and SMS settings,
// an SMS provider and the filter are stored, then one camera-added
// notification goes out by thread. The mail reaches an SMTP sink that the
// demo starts on 127.0.0.1 (aiosmtpd), the SMS a small gateway of its own.
#include "demo_common.h"

#include "camera/camera.h"
#include "notify/ekmail.h"
#include "notify/ekmsgsender.h"
#include "notify/eksms.h"
#include "notify/notification.h"
#include "notify/notificationfilter.h"
#include "notify/notificationsms.h"
#include "notify/smsprovider.h"
#include "platform/kyvosms.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The SMTP sink of the tests, started as a child on a port it picks.
class DemoSink {
public:
    explicit DemoSink(const std::string& folder) : folder_(folder)
    {
        std::string portFile = folder_ + "/port";
        pid_ = ZUMTSpawn({"/usr/bin/python3", std::string(EKVANE_SOURCE_DIR) + "/tests/support/smtpsink.py",
                          "--port-file", portFile, "--out-dir", folder_},
                         true);
        for (int i = 0; pid_ > 0 && i < 2000 && port_ == 0; ++i) {
            port_ = atoi(ReadAll(portFile).c_str());
            if (port_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~DemoSink()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    bool WaitForMail(int timeoutMs) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (access((folder_ + "/0.done").c_str(), F_OK) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string Mail() const { return ReadAll(folder_ + "/0.eml"); }

private:
    std::string folder_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("notify\n");
    bool ok = true;

    std::string texts = std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/enu.conf";
    ok &= DemoStep("install the English texts",
                   WriteAll(texts, ReadAll(std::string(EKVANE_SOURCE_DIR) + "/platform/texts/enu.conf")) &&
                       WriteAll(EKSysPath(EK_PATH_KYVOINFO_CONF), "maillang=enu\n"));

    char folder[] = "/tmp/ekvane-demo-sink-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    DemoSink sink(folder);
    ok &= DemoStep("start an SMTP sink on 127.0.0.1", sink.port() > 0);
    DemoHttpServer gateway("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    ok &= DemoStep("start an SMS gateway on 127.0.0.1", gateway.port() > 0);

    Notification mail(NOTIFICATION_OWN_SERVER, "127.0.0.1", sink.port(), false, "", "", false,
                      false, "admin@example.org", "");
    ok &= DemoStep("save the mail settings", mail.Save() == 0);
    SMSProviderMgr providers;
    SMSProvider provider("Local gateway", gateway.port(), "",
                         "http://127.0.0.1/send?to=%PHONE%&text=%MESSAGE%", ",", false);
    ok &= DemoStep("add an SMS provider", providers.DelProviderByName("Local gateway") == 0 &&
                                              providers.AddProvider(provider) == 0);
    NotificationSMS sms(NOTIFICATION_SMS_PROVIDER, "Local gateway", "demo", "demo", "1", "5550100",
                        "", "", false, 0);
    ok &= DemoStep("save the SMS settings", sms.Save() == 0);
    NotificationFilter filter;
    filter.SetFilterSettingByType(EK_NOTIFY_ADD_CAMERA, EK_NOTIFY_BY_MAIL | EK_NOTIFY_BY_SMS);
    ok &= DemoStep("send camera-added notifications by mail and SMS", filter.Save() == 0);

    Camera camera;
    camera.SetName("Front door");
    EKMsgSender sender;
    ok &= DemoStep("notify that a camera was added",
                   sender.SendByThread(EK_NOTIFY_ADD_CAMERA, &camera, nullptr, nullptr) == 0);
    ok &= DemoStep("the senders finished", EKMailSenderWaitIdle(20000) && EKSmsSenderWaitIdle(20000) &&
                                               KYVOSmsWaitForSends(20000));
    ok &= DemoStep("the sink received the mail", sink.WaitForMail(5000));
    std::string received = sink.Mail();
    ok &= DemoStep("it names the camera", received.find("The camera Front door was added") !=
                                               std::string::npos);
    gateway.Join();
    printf("  gateway saw: %s\n", gateway.requestLine().c_str());
    ok &= DemoStep("the gateway received the SMS",
                   gateway.requestLine() ==
                       "GET /send?to=15550100&text=Camera+Front+door+was+added HTTP/1.1");
    std::string cleanup = std::string(folder);
    ZUMTExecv({"/bin/rm", "-rf", cleanup});
    return ok ? 0 : 1;
}
