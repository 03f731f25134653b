// The service control manager: the machine's services, their states on the
// clock, dependents and the handles the calls open.
#include <cstring>
#include <fstream>
#include <vector>

#include "support/machine_fixture.h"

using namespace winsim;

namespace {

// Each test runs on the virtual clock, so Sleep moves time exactly and pending states can be
// checked to the millisecond. Tests open handles with Open and must Close them before the test
// ends, because TearDown expects the open-handle count to be zero.
class Services : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // This comes after the base SetUp. That way the machine exists before the clock and the
        // call log are reset for this test.
        Clock_SetVirtual(true);
        Services_ClearCalls();
    }
    void TearDown() override {
        // This is checked before the resets below. Any test that leaves a manager or service
        // handle open fails here.
        EXPECT_EQ(Services_OpenHandleCount(), 0u);
        // This undoes a forced failure such as the ERROR_ACCESS_DENIED set in the default-machine
        // test, so it cannot leak into the next test.
        Services_SetManagerFailure(0);
        Clock_SetVirtual(false);
        MachineTest::TearDown();
    }

    // The display name is built from the name. For example, "b" becomes "The b service", which the
    // dependents test reads back.
    static ServiceDefinition Service(const char* name, DWORD state, std::vector<std::string> dependOn = {}) {
        ServiceDefinition s;
        s.name = name;
        s.displayName = std::string("The ") + name + " service";
        s.state = state;
        s.dependOn = std::move(dependOn);
        return s;
    }

    // Opens the manager and the service; both closed by Close().
    SC_HANDLE Open(const char16_t* name, DWORD access = SERVICE_ALL_ACCESS) {
        // The manager gets only connect rights and the service gets `access`. Both are stored over
        // the fields without closing the old ones, so each Open must be paired with a Close first.
        scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        EXPECT_NE(scm_, nullptr);
        svc_ = OpenServiceW(scm_, name, access);
        return svc_;
    }
    void Close() {
        if (svc_) {
            EXPECT_TRUE(CloseServiceHandle(svc_));
        }
        if (scm_) {
            EXPECT_TRUE(CloseServiceHandle(scm_));
        }
        // Clearing both fields lets Close run again safely and lets tests reuse the fields for
        // handles they open by hand.
        svc_ = scm_ = nullptr;
    }
    // This queries svc_, so it needs a service opened by Open or set directly.
    SERVICE_STATUS Status() {
        SERVICE_STATUS st{};
        EXPECT_TRUE(QueryServiceStatus(svc_, &st));
        return st;
    }

    SC_HANDLE scm_ = nullptr;
    SC_HANDLE svc_ = nullptr;
};

TEST_F(Services, DefaultMachineRunsTheSpoolerAndTheImagingService) {
    // The mixed-case names show that service lookup ignores case.
    for (const char16_t* name : {u"stisvc", u"SPOOLER", u"RpcSs"}) {
        ASSERT_NE(Open(name, SERVICE_QUERY_STATUS), nullptr);
        EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_RUNNING));
        EXPECT_EQ(Status().dwWaitHint, 0u);
        Close();
    }
    // An empty machine name with the active database's name opens the local manager, just as two
    // nulls do.
    scm_ = OpenSCManagerW(u"", SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    SetLastError(0);
    EXPECT_EQ(OpenServiceW(scm_, u"fax", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    // The failed OpenServiceW leaves only the manager's handle open, so the count is 1.
    EXPECT_EQ(Services_OpenHandleCount(), 1u);
    Close();
    EXPECT_FALSE(CloseServiceHandle(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A remote machine name and an unknown database are both refused. Only the second error is
    // checked, ERROR_DATABASE_DOES_NOT_EXIST.
    EXPECT_EQ(OpenSCManagerW(u"\\\\OTHER-PC", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(OpenSCManagerW(nullptr, u"Other", SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DATABASE_DOES_NOT_EXIST));
    // A forced manager failure makes even a valid open fail with that code. TearDown resets it.
    Services_SetManagerFailure(ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// Trace with start 5000 ms and checkpoint step 1000 ms. At 0 ms the checkpoint is 1, at 2500 ms it
// is 1 + 2500/1000 = 3, and at 5000 ms the service runs with checkpoint 0. The stop takes 2000 ms,
// so it is still pending at 1999 ms and stopped at 2000 ms.
TEST_F(Services, StartAndStopPassThroughPendingStatesOnTheClock) {
    ServiceDefinition s = Service("slow", SERVICE_STOPPED);
    s.startTimeMs = 5000;
    s.stopTimeMs = 2000;
    s.waitHint = 3000;
    s.checkPointStepMs = 1000;
    ASSERT_TRUE(Services_Define(s));
    ASSERT_NE(Open(u"slow"), nullptr);
    ASSERT_TRUE(StartServiceW(svc_, 0, nullptr));
    SERVICE_STATUS st = Status();
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_START_PENDING));
    EXPECT_EQ(st.dwWaitHint, 3000u);
    EXPECT_EQ(st.dwCheckPoint, 1u);
    EXPECT_EQ(st.dwControlsAccepted, 0u);
    Sleep(2500);
    EXPECT_EQ(Status().dwCheckPoint, 3u);
    SetLastError(0);
    EXPECT_FALSE(StartServiceW(svc_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));
    // The refused stop still fills `st`, which shows the start-pending state.
    EXPECT_FALSE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_START_PENDING));
    Sleep(2500);
    st = Status();
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_EQ(st.dwCheckPoint, 0u);
    EXPECT_EQ(st.dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE));

    // pause and continue, then the stop
    ASSERT_TRUE(ControlService(svc_, SERVICE_CONTROL_PAUSE, &st));
    // Pause has no time of its own, so it takes effect at once. Stop is then accepted from the
    // paused state.
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_PAUSED));
    ASSERT_TRUE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
    Sleep(1999);
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_STOP_PENDING));
    Sleep(1);
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_FALSE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_NOT_ACTIVE));

    // SERVICE_STATUS_PROCESS: size protocol, a process only while active
    DWORD need = 0;
    SERVICE_STATUS_PROCESS p{};
    // An 8-byte buffer is too small. The call reports the whole struct's size in `need`.
    EXPECT_FALSE(QueryServiceStatusEx(svc_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), 8, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(need, sizeof p);
    ASSERT_TRUE(QueryServiceStatusEx(svc_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &need));
    EXPECT_EQ(p.dwCurrentState, DWORD(SERVICE_STOPPED));
    // Once the service is stopped, it has no process, so the id is 0.
    EXPECT_EQ(p.dwProcessId, 0u);
    Close();
    // The log holds one start, because the refused second start is not recorded. It holds every
    // ControlService call, refused ones included: stop (1) during start-pending, pause (2), stop,
    // then stop on the stopped service.
    EXPECT_EQ(Services_Calls(), (std::vector<std::string>{"start slow", "control slow 1", "control slow 2",
                                                          "control slow 1", "control slow 1"}));
}

// In needsBroken, base comes before broken. Its failure still leaves base stopped, so base is
// started only once, by top.
TEST_F(Services, StartRefusalsAndDependencies) {
    ServiceDefinition off = Service("off", SERVICE_STOPPED);
    off.startType = SERVICE_DISABLED;
    ServiceDefinition broken = Service("broken", SERVICE_STOPPED);
    broken.startError = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(Services_Define(off) && Services_Define(broken));
    ASSERT_TRUE(Services_Define(Service("base", SERVICE_STOPPED)));
    ASSERT_TRUE(Services_Define(Service("top", SERVICE_STOPPED, {"base"})));
    ASSERT_TRUE(Services_Define(Service("needsOff", SERVICE_STOPPED, {"off"})));
    ASSERT_TRUE(Services_Define(Service("needsBroken", SERVICE_STOPPED, {"base", "broken"})));
    struct Row {
        const char16_t* name;
        DWORD error;
    } rows[] = {{u"off", ERROR_SERVICE_DISABLED},
                {u"broken", ERROR_ACCESS_DENIED},
                {u"needsOff", ERROR_SERVICE_DEPENDENCY_FAIL},
                {u"needsBroken", ERROR_SERVICE_DEPENDENCY_FAIL},
                {u"top", ERROR_SUCCESS}};
    // Each row opens and closes its own handles to keep the count at zero for TearDown.
    for (const Row& r : rows) {
        ASSERT_NE(Open(r.name), nullptr);
        SetLastError(0);
        EXPECT_EQ(StartServiceW(svc_, 0, nullptr), r.error == ERROR_SUCCESS);
        EXPECT_EQ(GetLastError(), r.error);
        Close();
    }
    // a failed start leaves its dependencies as they were; the good one starts them
    EXPECT_EQ(Services_Calls(), (std::vector<std::string>{"start base", "start top"}));
    EXPECT_EQ(Services_State("base"), DWORD(SERVICE_RUNNING));
    EXPECT_EQ(Services_State("broken"), DWORD(SERVICE_STOPPED));
}

TEST_F(Services, DependentsAreListedFirstAndBlockTheStop) {
    // stisvc <- a <- b, stisvc <- c (stopped); b never finishes stopping
    ServiceDefinition b = Service("b", SERVICE_RUNNING, {"a"});
    // A stop time of -1 never ends, so b stays stop-pending for the rest of the test.
    b.stopTimeMs = -1;
    b.waitHint = 1000;
    ASSERT_TRUE(Services_Define(Service("a", SERVICE_RUNNING, {"stisvc"})));
    ASSERT_TRUE(Services_Define(b));
    // The dependency is written as "StiSvc" yet still counts as a dependent of stisvc, so
    // dependency names are matched without regard to case.
    ASSERT_TRUE(Services_Define(Service("c", SERVICE_STOPPED, {"StiSvc"})));
    ASSERT_NE(Open(u"stisvc"), nullptr);

    // `count` is preset to 7 to show that a too-small call sets it to 0.
    DWORD need = 0, count = 7;
    EXPECT_FALSE(EnumDependentServicesW(svc_, SERVICE_ACTIVE, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(count, 0u);
    // `need` is larger than two fixed records, because the names are stored in the same buffer
    // after the records.
    ASSERT_GT(need, 2 * sizeof(ENUM_SERVICE_STATUSW));
    // A buffer one byte short still fails and reports `need` again.
    std::vector<BYTE> buf(need - 1);
    EXPECT_FALSE(EnumDependentServicesW(svc_, SERVICE_ACTIVE, reinterpret_cast<LPENUM_SERVICE_STATUSW>(buf.data()),
                                        need - 1, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    buf.resize(need);
    // b comes before a, because the deeper dependent is listed first. That matches the order in
    // which dependents must be stopped.
    auto* rows = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buf.data());
    ASSERT_TRUE(EnumDependentServicesW(svc_, SERVICE_ACTIVE, rows, need, &need, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(rows[0].lpServiceName), u"b");
    EXPECT_EQ(std::u16string(rows[0].lpDisplayName), u"The b service");
    EXPECT_EQ(std::u16string(rows[1].lpServiceName), u"a");
    EXPECT_EQ(rows[1].ServiceStatus.dwCurrentState, DWORD(SERVICE_RUNNING));
    for (DWORD i = 0; i < count; ++i) {
        // Each name pointer lies after the two-record array and inside the caller's buffer.
        EXPECT_GE(reinterpret_cast<BYTE*>(rows[i].lpServiceName), buf.data() + 2 * sizeof(ENUM_SERVICE_STATUSW));
        EXPECT_LT(reinterpret_cast<BYTE*>(rows[i].lpDisplayName), buf.data() + buf.size());
    }
    // SERVICE_INACTIVE lists only the stopped dependent c.
    ASSERT_TRUE(EnumDependentServicesW(svc_, SERVICE_INACTIVE, rows, need, &need, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(rows[0].lpServiceName), u"c");

    SERVICE_STATUS st{};
    // The stop is refused while a and b are running, even though c is stopped.
    EXPECT_FALSE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEPENDENT_SERVICES_RUNNING));
    Close();

    ASSERT_NE(Open(u"b", SERVICE_STOP | SERVICE_QUERY_STATUS), nullptr);
    ASSERT_TRUE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
    EXPECT_EQ(st.dwWaitHint, 1000u);
    // Ten minutes of virtual time pass. The checkpoint stays 1, so a stop that never ends does not
    // advance it.
    Sleep(600000);
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_STOP_PENDING));
    EXPECT_EQ(Status().dwCheckPoint, 1u);
    Close();

    // a service nothing depends on: the empty call succeeds with none
    ASSERT_NE(Open(u"b"), nullptr);
    // `need` is preset to 5 to show that the empty call sets it to 0.
    need = 5;
    EXPECT_TRUE(EnumDependentServicesW(svc_, SERVICE_STATE_ALL, nullptr, 0, &need, &count));
    EXPECT_EQ(need, 0u);
    EXPECT_EQ(count, 0u);
    Close();
}

TEST_F(Services, HandlesCarryOnlyTheirRights) {
    ASSERT_NE(Open(u"stisvc", SERVICE_QUERY_STATUS), nullptr);
    SERVICE_STATUS st{};
    DWORD need = 0, count = 0;
    SetLastError(0);
    EXPECT_FALSE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(StartServiceW(svc_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(EnumDependentServicesW(svc_, SERVICE_ACTIVE, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A manager handle passed where a service handle is expected fails as invalid, not as access
    // denied.
    EXPECT_FALSE(QueryServiceStatus(scm_, &st));  // the manager's handle is not a service's
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    Close();
    EXPECT_EQ(Services_State("stisvc"), DWORD(SERVICE_RUNNING));
    // The generic rights granted here are enough for an interrogate control.
    ASSERT_NE(Open(u"stisvc", GENERIC_EXECUTE | GENERIC_READ), nullptr);
    EXPECT_TRUE(ControlService(svc_, SERVICE_CONTROL_INTERROGATE, &st));
    Close();

    // a user without administrator rights may look, not act
    Machine_Settings().isAdmin = false;
    // A non-administrator is refused full manager access, but a read-only open of the manager
    // succeeds. Through it, service start rights are refused and status queries are allowed.
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    scm_ = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    ASSERT_NE(scm_, nullptr);
    EXPECT_EQ(OpenServiceW(scm_, u"stisvc", SERVICE_START), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    svc_ = OpenServiceW(scm_, u"stisvc", SERVICE_QUERY_STATUS);
    EXPECT_NE(svc_, nullptr);
    Close();
    Machine_Settings().isAdmin = true;
}

TEST_F(Services, ConfigurationAndStateLiveInTheMachine) {
    ASSERT_NE(Open(u"Spooler"), nullptr);
    DWORD need = 0;
    // This is the same size protocol as above: a null buffer reports the size needed.
    EXPECT_FALSE(QueryServiceConfigW(svc_, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(need);
    auto* cfg = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buf.data());
    ASSERT_TRUE(QueryServiceConfigW(svc_, cfg, need, &need));
    EXPECT_EQ(cfg->dwStartType, DWORD(SERVICE_AUTO_START));
    EXPECT_EQ(std::u16string(cfg->lpDisplayName), u"Print Spooler");
    EXPECT_EQ(std::u16string(cfg->lpDependencies), u"RpcSs");
    // "RpcSs" has 5 characters. Index 5 ends the name, and index 6 ends the multi-string list.
    EXPECT_EQ(cfg->lpDependencies[5], u'\0');
    EXPECT_EQ(cfg->lpDependencies[6], u'\0');  // the list ends with an empty name
    ASSERT_TRUE(ChangeServiceConfigW(svc_, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    SERVICE_STATUS st{};
    ASSERT_TRUE(ControlService(svc_, SERVICE_CONTROL_STOP, &st));
    Close();

    // another process (here: the machine selected again) sees the change
    ASSERT_TRUE(Machine_Use(root_));
    ASSERT_NE(Open(u"spooler"), nullptr);
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_FALSE(StartServiceW(svc_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DISABLED));
    Close();

    // the file is the machine's own: edited by hand, read as written
    {
        // Only stisvc is written, so the spooler disappears from the machine. Its state is read as
        // start-pending and asserted below. StartTime -1 keeps it pending, and text after ';' does
        // not break the value.
        std::ofstream out(root_ + "/services.ini", std::ios::trunc);
        out << "[stisvc]\nStartType=3\nState=2 ; start pending\nStartTime=-1\nWaitHint=4000\n";
    }
    ASSERT_NE(Open(u"stisvc"), nullptr);
    EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_START_PENDING));
    EXPECT_EQ(Status().dwWaitHint, 4000u);
    Close();
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_EQ(OpenServiceW(scm_, u"spooler", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    Close();
}

}  // namespace
