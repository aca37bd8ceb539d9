<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CsvLog</name>
    <message>
        <source>%1已有其他内容（第一行不是表头 %2），续写的各列会对不上，请另选文件。</source>
        <translation>%1 holds something else (its first line is not the header %2); rows added to it would not match its columns. Choose another file.</translation>
    </message>
</context>
<context>
    <name>LiveMonitor</name>
    <message>
        <source>1分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5分钟</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>10分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>30分钟</source>
        <translation>30 min</translation>
    </message>
    <message>
        <source>1小时</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>6小时</source>
        <translation>6 h</translation>
    </message>
    <message>
        <source>12小时</source>
        <translation>12 h</translation>
    </message>
    <message>
        <source>24小时</source>
        <translation>24 h</translation>
    </message>
    <message>
        <source>站号列表有误：%1。应为1~247的站号，用逗号分开，可写范围，如 1,5,9-12。</source>
        <translation>Wrong station list: %1. Give stations 1 to 247, separated by commas, ranges allowed, e.g. 1,5,9-12.</translation>
    </message>
    <message>
        <source>有空项</source>
        <translation>an empty item</translation>
    </message>
    <message>
        <source>站号%1重复了。</source>
        <translation>Station %1 is given twice.</translation>
    </message>
    <message>
        <source>一次最多监测%1个站。</source>
        <translation>At most %1 stations can be watched at once.</translation>
    </message>
    <message>
        <source>采样间隔应为0.2~3600秒。</source>
        <translation>The interval must be 0.2 to 3600 s.</translation>
    </message>
    <message>
        <source>端口%1无效：%2</source>
        <translation>Port %1 is not valid: %2</translation>
    </message>
    <message>
        <source>无法打开%1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>只监听需要一个串口（COMn或设备路径），%1不是。</source>
        <translation>Listening only needs a serial port (COMn or a device path); %1 is not one.</translation>
    </message>
</context>
<context>
    <name>OpenFailureText</name>
    <message>
        <source>串口 %1 正被其他程序占用: %2 (进程 %3)。
请先关闭该程序。</source>
        <translation>Port %1 is in use by %2 (process %3).
Close that program first.</translation>
    </message>
    <message>
        <source>串口 %1 正被其他程序占用 (进程 %2)。
请先关闭该程序。</source>
        <translation>Port %1 is in use by process %2.
Close that program first.</translation>
    </message>
    <message>
        <source>串口 %1 正被其他程序占用。
请先关闭该程序。</source>
        <translation>Port %1 is in use by another program.
Close that program first.</translation>
    </message>
    <message>
        <source>没有权限打开串口 %1。
该设备属于用户组 %2, 请把当前用户加入该组:
sudo usermod -aG %2 $USER
然后注销并重新登录。</source>
        <translation>No permission to open port %1.
The device belongs to the group %2; add your user to it:
sudo usermod -aG %2 $USER
then log out and in again.</translation>
    </message>
    <message>
        <source>没有权限打开串口 %1。</source>
        <translation>No permission to open port %1.</translation>
    </message>
    <message>
        <source>串口 %1 已不存在。
请检查串口适配器是否已插好。</source>
        <translation>Port %1 no longer exists.
Check that the serial adapter is plugged in.</translation>
    </message>
    <message>
        <source>%1 不是串口设备, 未打开。</source>
        <translation>%1 is not a serial device; it was not opened.</translation>
    </message>
    <message>
        <source>串口 %1 不接受此设置: %2。</source>
        <translation>Port %1 refused the setting: %2.</translation>
    </message>
    <message>
        <source>无法设置波特率 %1: 串口库没有此波特率。
请选择其他波特率。</source>
        <translation>%1 baud cannot be set: the serial layer has no code for this rate.
Choose another baud rate.</translation>
    </message>
    <message>
        <source>串口 %1 无法打开。</source>
        <translation>Port %1 cannot be opened.</translation>
    </message>
    <message>
        <source>串口 %1 无法打开: %2</source>
        <translation>Port %1 cannot be opened: %2</translation>
    </message>
</context>
<context>
    <name>PanelChoice</name>
    <message>
        <source>请先在通迅口中选择串口。</source>
        <translation>Choose a port under Port first.</translation>
    </message>
    <message>
        <source>模块不支持波特率%1，请选择其他波特率。</source>
        <translation>The module has no %1 baud; choose another rate.</translation>
    </message>
    <message>
        <source>请先选择停止位和校验。</source>
        <translation>Choose the stop bits and parity first.</translation>
    </message>
    <message>
        <source>站地址应为0~247的整数。</source>
        <translation>The station must be a whole number from 0 to 247.</translation>
    </message>
</context>
<context>
    <name>mv61q::BusScanDialog</name>
    <message>
        <source>所有波特率</source>
        <translation>Every rate</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>使用所选模块</source>
        <translation>Use this module</translation>
    </message>
    <message>
        <source>总线扫描</source>
        <translation>Bus scan</translation>
    </message>
    <message>
        <source>按通迅口的停止位和校验，逐个试模块支持的每种波特率</source>
        <translation>Tries every rate of the module at the port&apos;s stop bits and parity</translation>
    </message>
    <message>
        <source>串口 %1，%2</source>
        <translation>Port %1, %2</translation>
    </message>
    <message>
        <source>站号从</source>
        <translation>Stations from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>站号范围应在1~247之间，且起始站号不大于结束站号。</source>
        <translation>Stations must be 1 to 247, the first not above the last.</translation>
    </message>
    <message>
        <source>已扫描 %1 / %2</source>
        <translation>Scanned %1 / %2</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>正在扫描…</source>
        <translation>Scanning…</translation>
    </message>
    <message>
        <source>未读到</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>找到 %1 个模块</source>
        <translation>%1 module(s) found</translation>
    </message>
    <message>
        <source>已取消，</source>
        <translation>Cancelled, </translation>
    </message>
    <message>
        <source>扫描完成，</source>
        <translation>Scan done, </translation>
    </message>
</context>
<context>
    <name>mv61q::ExtrasMenu</name>
    <message>
        <source>自动检测串口和波特率</source>
        <translation>Find port and baud rate</translation>
    </message>
    <message>
        <source>实时监测…</source>
        <translation>Live monitor…</translation>
    </message>
    <message>
        <source>总线扫描…</source>
        <translation>Bus scan…</translation>
    </message>
    <message>
        <source>保存模块配置…</source>
        <translation>Save module profile…</translation>
    </message>
    <message>
        <source>应用模块配置…</source>
        <translation>Apply module profile…</translation>
    </message>
    <message>
        <source>比较模块配置…</source>
        <translation>Compare module profile…</translation>
    </message>
    <message>
        <source>校准…</source>
        <translation>Calibrate…</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>%1正在使用%2，自动检测会用到所有串口，请先关闭它。</source>
        <translation>%1 is using %2; the search uses every port, close it first.</translation>
    </message>
    <message>
        <source>请先关闭串口，再自动检测。</source>
        <translation>Close the port before the search.</translation>
    </message>
    <message>
        <source>总线扫描</source>
        <translation>Bus scan</translation>
    </message>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>%1 %2

MV61Q八路热电偶温度变送器（Modbus RTU）的调试工具。

本套件的三个程序：
  mv61q：本窗口
  mv61q-cli：命令行工具（读取、设置、扫描、监测、配置文件）
  mv61q-sim：模拟模块（用于测试和演示）

设置保存在：
%3</source>
        <translation>%1 %2

Setup and test tool for the MV61Q eight-channel thermocouple transmitter (Modbus RTU).

The three programs:
  mv61q: this window
  mv61q-cli: the command-line tool (read, set, scan, watch, profiles)
  mv61q-sim: the simulated module (for tests and demos)

Settings are kept in:
%3</translation>
    </message>
    <message>
        <source>%1 %2

MV61Q八路热电偶温度变送器（Modbus RTU）的调试工具。

本套件的两个程序：
  mv61q：本窗口
  mv61q-cli：命令行工具（读取、设置、扫描、监测、配置文件）

设置保存在：
%3</source>
        <translation>%1 %2

Setup and test tool for the MV61Q eight-channel thermocouple transmitter (Modbus RTU).

The two programs:
  mv61q: this window
  mv61q-cli: the command-line tool (read, set, scan, watch, profiles)

Settings are kept in:
%3</translation>
    </message>
</context>
<context>
    <name>mv61q::PortArbiter</name>
    <message>
        <source>%1正在使用%2，请先关闭它。</source>
        <translation>%1 is using %2; close it first.</translation>
    </message>
    <message>
        <source>请先在通迅口中选择串口。</source>
        <translation>Choose a port under Port first.</translation>
    </message>
    <message>
        <source>%1正在使用%2，关闭%1后才能在这里打开。</source>
        <translation>%1 is using %2; close %1 to open it here.</translation>
    </message>
</context>
<context>
    <name>mv61q::ProfileDialog</name>
    <message>
        <source>分度号：</source>
        <translation>Types:</translation>
    </message>
    <message>
        <source>修正值：</source>
        <translation>Offsets:</translation>
    </message>
    <message>
        <source>站地址：%1  通讯参数：%2</source>
        <translation>Station: %1  Line: %2</translation>
    </message>
    <message>
        <source>保存模块配置</source>
        <translation>Save module profile</translation>
    </message>
    <message>
        <source>应用模块配置</source>
        <translation>Apply module profile</translation>
    </message>
    <message>
        <source>比较模块配置</source>
        <translation>Compare module profile</translation>
    </message>
    <message>
        <source>配置文件(.json)</source>
        <translation>Profile (.json)</translation>
    </message>
    <message>
        <source>读取并保存</source>
        <translation>Read and save</translation>
    </message>
    <message>
        <source>写入模块</source>
        <translation>Write to module</translation>
    </message>
    <message>
        <source>读取并比较</source>
        <translation>Read and compare</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>模块：%1，%2，站地址 %3</source>
        <translation>Module: %1, %2, station %3</translation>
    </message>
    <message>
        <source>同时写入站地址和通讯参数</source>
        <translation>Also write station and line settings</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Profiles (*.json)</translation>
    </message>
    <message>
        <source>请在站地址中填写模块的站号(1~247)。</source>
        <translation>Enter the module&apos;s station (1 to 247) under Station.</translation>
    </message>
    <message>
        <source>请填写配置文件名。</source>
        <translation>Enter a profile file name.</translation>
    </message>
    <message>
        <source>%1是文件夹，请填写文件名。</source>
        <translation>%1 is a folder; enter a file name.</translation>
    </message>
    <message>
        <source>文件夹%1不存在。</source>
        <translation>The folder %1 does not exist.</translation>
    </message>
    <message>
        <source>无法打开%1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>%1不是模块配置文件（文件太大）。</source>
        <translation>%1 is no module profile (the file is too large).</translation>
    </message>
    <message>
        <source>%1不是可用的模块配置文件：%2</source>
        <translation>%1 is no usable module profile: %2</translation>
    </message>
    <message>
        <source>正在打开%1…</source>
        <translation>Opening %1…</translation>
    </message>
    <message>
        <source>正在读取模块配置…</source>
        <translation>Reading the module&apos;s configuration…</translation>
    </message>
    <message>
        <source>读取失败，未保存：%1</source>
        <translation>Read failed, nothing saved: %1</translation>
    </message>
    <message>
        <source>模块的配置无法保存：%1</source>
        <translation>The module&apos;s configuration cannot be saved: %1</translation>
    </message>
    <message>
        <source>无法写入%1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>已保存到%1</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>正在写入…</source>
        <translation>Writing…</translation>
    </message>
    <message>
        <source>写入的字段：无（模块已与文件一致）</source>
        <translation>Fields written: none (the module matches the file)</translation>
    </message>
    <message>
        <source>写入的字段：</source>
        <translation>Fields written:</translation>
    </message>
    <message>
        <source>未写入的字段：</source>
        <translation>Fields not written:</translation>
    </message>
    <message>
        <source>回读：</source>
        <translation>Read back:</translation>
    </message>
    <message>
        <source>回读后仍不同：</source>
        <translation>Still different after read-back:</translation>
    </message>
    <message>
        <source>应用失败：%1</source>
        <translation>Apply failed: %1</translation>
    </message>
    <message>
        <source>应用完成，回读与文件一致。</source>
        <translation>Applied; the read-back matches the file.</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>模块与文件一致。</source>
        <translation>The module matches the file.</translation>
    </message>
    <message>
        <source>与文件不同的字段（未写入任何内容）：</source>
        <translation>Fields that differ from the file (nothing written):</translation>
    </message>
    <message>
        <source>模块当前配置：</source>
        <translation>The module now:</translation>
    </message>
    <message>
        <source>不是JSON（第%1字节处有误）</source>
        <translation>not JSON (wrong at byte %1)</translation>
    </message>
    <message>
        <source>不是模块配置（没有JSON对象）</source>
        <translation>not a module profile (no JSON object)</translation>
    </message>
    <message>
        <source>不是模块配置（&quot;format&quot;不是&quot;%1&quot;）</source>
        <translation>not a module profile (&quot;format&quot; is not &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>&quot;version&quot;应为从1起的整数</source>
        <translation>&quot;version&quot; must be a whole number from 1</translation>
    </message>
    <message>
        <source>由更新版本的软件写入（配置文件版本%1，本软件最多读到版本%2）</source>
        <translation>written by a newer version of the tool (profile version %1; this tool reads up to version %2)</translation>
    </message>
    <message>
        <source>&quot;types&quot;应为8个分度号字母的列表</source>
        <translation>&quot;types&quot; must be a list of eight type letters</translation>
    </message>
    <message>
        <source>CH%1的分度号应为K、J、R、S、T、E、B、N之一</source>
        <translation>the type of CH%1 must be one of K, J, R, S, T, E, B, N</translation>
    </message>
    <message>
        <source>&quot;offsets&quot;应为8个数（℃）的列表</source>
        <translation>&quot;offsets&quot; must be a list of eight numbers (℃)</translation>
    </message>
    <message>
        <source>CH%1的修正值应为%2~%3 ℃</source>
        <translation>the offset of CH%1 must be %2 to %3 ℃</translation>
    </message>
    <message>
        <source>CH%1的修正值应以0.1 ℃为单位</source>
        <translation>the offset of CH%1 must be in steps of 0.1 ℃</translation>
    </message>
    <message>
        <source>&quot;station&quot;应为站地址1~247</source>
        <translation>&quot;station&quot; must be a station address 1 to 247</translation>
    </message>
    <message>
        <source>&quot;baud&quot;应为模块的波特率（1200~115200）</source>
        <translation>&quot;baud&quot; must be a rate of the module (1200 to 115200)</translation>
    </message>
    <message>
        <source>&quot;parity&quot;应为&quot;none&quot;、&quot;odd&quot;或&quot;even&quot;</source>
        <translation>&quot;parity&quot; must be &quot;none&quot;, &quot;odd&quot; or &quot;even&quot;</translation>
    </message>
    <message>
        <source>&quot;stop_bits&quot;应为1、1.5或2</source>
        <translation>&quot;stop_bits&quot; must be 1, 1.5 or 2</translation>
    </message>
    <message>
        <source>%1不是普通文件，不能作为配置文件。</source>
        <translation>%1 is not a plain file; it cannot be a profile.</translation>
    </message>
    <message>
        <source>&quot;%1&quot;在同一对象中出现两次（每个字段只能写一次）</source>
        <translation>&quot;%1&quot; is given twice in one object; a profile names each field once</translation>
    </message>
</context>
<context>
    <name>mv61q::calibration::CalibrationDialog</name>
    <message>
        <source>采样时开路</source>
        <translation>open while sampling</translation>
    </message>
    <message>
        <source>没有采样</source>
        <translation>no samples</translation>
    </message>
    <message>
        <source>波动过大</source>
        <translation>spread too large</translation>
    </message>
    <message>
        <source>偏移超出设置范围%1</source>
        <translation>offset outside the setting range %1</translation>
    </message>
    <message>
        <source>参考通道波动过大</source>
        <translation>the reference channel&apos;s spread is too large</translation>
    </message>
    <message>
        <source>参考通道：%1</source>
        <translation>Reference channel: %1</translation>
    </message>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>校准 - %1 站号 %2</source>
        <translation>Calibration - %1 station %2</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>参考温度 °C</source>
        <translation>Reference °C</translation>
    </message>
    <message>
        <source>参考通道</source>
        <translation>Reference channel</translation>
    </message>
    <message>
        <source>参考</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>采样次数</source>
        <translation>Samples</translation>
    </message>
    <message>
        <source>采样间隔 (秒)</source>
        <translation>Interval (s)</translation>
    </message>
    <message>
        <source>窗口 秒</source>
        <translation>Window s</translation>
    </message>
    <message>
        <source>漂移 °C/分</source>
        <translation>Drift °C/min</translation>
    </message>
    <message>
        <source>标准差 °C</source>
        <translation>Std dev °C</translation>
    </message>
    <message>
        <source>保持 秒</source>
        <translation>Hold s</translation>
    </message>
    <message>
        <source>稳定条件</source>
        <translation>Stability</translation>
    </message>
    <message>
        <source>当前值 °C</source>
        <translation>Now °C</translation>
    </message>
    <message>
        <source>原偏移</source>
        <translation>Old offset</translation>
    </message>
    <message>
        <source>新偏移</source>
        <translation>New offset</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>剩余误差 °C</source>
        <translation>Remaining error °C</translation>
    </message>
    <message>
        <source>选择通道和参考，然后开始。</source>
        <translation>Choose channels and reference, then start.</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>立即采样</source>
        <translation>Sample now</translation>
    </message>
    <message>
        <source>写入偏移</source>
        <translation>Write offsets</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存报告…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>无法开始：%1</source>
        <translation>Cannot start: %1</translation>
    </message>
    <message>
        <source>无法打开端口：%1</source>
        <translation>Cannot open the port: %1</translation>
    </message>
    <message>
        <source>确认采样 %1 / %2</source>
        <translation>Confirming %1 / %2</translation>
    </message>
    <message>
        <source>采样 %1 / %2</source>
        <translation>Sample %1 / %2</translation>
    </message>
    <message>
        <source>一次读取失败：%1</source>
        <translation>A read failed: %1</translation>
    </message>
    <message>
        <source>把新偏移写入通道 %1？</source>
        <translation>Write the new offsets to channels %1?</translation>
    </message>
    <message>
        <source>开路</source>
        <translation>open</translation>
    </message>
    <message>
        <source>稳定 %1 秒</source>
        <translation>stable %1 s</translation>
    </message>
    <message>
        <source>等待稳定</source>
        <translation>settling</translation>
    </message>
    <message>
        <source>已稳定，开始采样。</source>
        <translation>Stable; sampling.</translation>
    </message>
    <message>
        <source>等待稳定：%1 / %2 个通道在限值内。可按“立即采样”。</source>
        <translation>Settling: %1 / %2 channels within the limits. &quot;Sample now&quot; starts at once.</translation>
    </message>
    <message>
        <source>不写入：%1</source>
        <translation>not written: %1</translation>
    </message>
    <message>
        <source>无需更改</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>待写入</source>
        <translation>to write</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>已写入</source>
        <translation>written</translation>
    </message>
    <message>
        <source>已写入（未能读回）</source>
        <translation>written (no read-back)</translation>
    </message>
    <message>
        <source>写入失败：读回不符</source>
        <translation>write failed: read-back differs</translation>
    </message>
    <message>
        <source>不确定：写入无应答</source>
        <translation>unknown: write not answered</translation>
    </message>
    <message>
        <source>未写入：无应答</source>
        <translation>not written: no answer</translation>
    </message>
    <message>
        <source>未写入：写入已中止</source>
        <translation>not written: writing stopped</translation>
    </message>
    <message>
        <source>读取模块…</source>
        <translation>Reading the module…</translation>
    </message>
    <message>
        <source>等待稳定…</source>
        <translation>Settling…</translation>
    </message>
    <message>
        <source>采样…</source>
        <translation>Sampling…</translation>
    </message>
    <message>
        <source>请检查新偏移，然后按“写入偏移”。</source>
        <translation>Check the new offsets, then press &quot;Write offsets&quot;.</translation>
    </message>
    <message>
        <source>没有需要写入的偏移。</source>
        <translation>No offset to write.</translation>
    </message>
    <message>
        <source>写入偏移…</source>
        <translation>Writing offsets…</translation>
    </message>
    <message>
        <source>以新偏移确认…</source>
        <translation>Confirming at the new offsets…</translation>
    </message>
    <message>
        <source>校准完成。可保存报告。</source>
        <translation>Calibration done. The report can be saved.</translation>
    </message>
    <message>
        <source>校准中止：%1</source>
        <translation>Calibration stopped: %1</translation>
    </message>
    <message>
        <source>还没有校准结果</source>
        <translation>No calibration result yet</translation>
    </message>
    <message>
        <source>保存校准报告</source>
        <translation>Save calibration report</translation>
    </message>
    <message>
        <source>PDF (*.pdf);;CSV (*.csv)</source>
        <translation>PDF (*.pdf);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>报告已保存：%1</source>
        <translation>Report saved: %1</translation>
    </message>
    <message>
        <source>报告未保存：%1</source>
        <translation>Report not saved: %1</translation>
    </message>
    <message>
        <source>正在打开%1…</source>
        <translation>Opening %1…</translation>
    </message>
    <message>
        <source>允许使用已过期的参考标准</source>
        <translation>Allow an expired reference standard</translation>
    </message>
    <message>
        <source>参考标准</source>
        <translation>Reference standard</translation>
    </message>
    <message>
        <source>未填写</source>
        <translation>not stated</translation>
    </message>
    <message>
        <source>IEC 60584-1 %1 级</source>
        <translation>IEC 60584-1 class %1</translation>
    </message>
    <message>
        <source>环境温度 °C</source>
        <translation>Ambient °C</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>允差</source>
        <translation>Tolerance</translation>
    </message>
    <message>
        <source>条件</source>
        <translation>Conditions</translation>
    </message>
    <message>
        <source>校前误差 °C</source>
        <translation>As found °C</translation>
    </message>
    <message>
        <source>校后误差 °C</source>
        <translation>As left °C</translation>
    </message>
    <message>
        <source>U (k=2) °C</source>
        <translation>U (k=2) °C</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>无（不作判定）</source>
        <translation>None (no verdict)</translation>
    </message>
    <message>
        <source>无（记录不可读：%1）</source>
        <translation>None (records cannot be read: %1)</translation>
    </message>
    <message>
        <source>%1，序列号 %2，证书 %3，已于 %4 过期</source>
        <translation>%1, serial %2, certificate %3, EXPIRED on %4</translation>
    </message>
    <message>
        <source>%1，序列号 %2，证书 %3，有效期至 %4</source>
        <translation>%1, serial %2, certificate %3, valid until %4</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>有条件（在允差内）</source>
        <translation>conditional (inside the tolerance)</translation>
    </message>
    <message>
        <source>有条件（超出允差）</source>
        <translation>conditional (outside the tolerance)</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>未判定</source>
        <translation>not judged</translation>
    </message>
</context>
<context>
    <name>mv61q::frmMain</name>
    <message>
        <source>异常</source>
        <translation>error</translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>模块拒绝: </source>
        <translation>Module refused: </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Please choose first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>站地址必须是0到255之间的数字</source>
        <translation>The station address must be a number from 0 to 255</translation>
    </message>
    <message>
        <source>设置的站地址必须是0到65535之间的数字</source>
        <translation>The station address to set must be a number from 0 to 65535</translation>
    </message>
    <message>
        <source>偏移值必须是-3276.8到3276.7之间的数字</source>
        <translation> offset must be a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>串口已断开!</source>
        <translation>The port was disconnected!</translation>
    </message>
    <message>
        <source>COM-%1, 波特率 = %2</source>
        <translation>COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>开始检测: </source>
        <translation>Checking: </translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>完成检测: </source>
        <translation>Checked: </translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Scan finished!</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>无应答: </source>
        <translation>No answer: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>设置范围为(-12.8~12.7)</source>
        <translation>Range -12.8 to 12.7</translation>
    </message>
    <message>
        <source>MV61Q 调试软件</source>
        <translation>MV61Q Setup Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC side cannot use 1.5 stop bits</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto scan</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the module to configure; 0 reaches every module</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset line</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 seconds of the module&apos;s power-up, it resets baud rate, parity, stop bits and station address to 9600, 8 N 1, 1</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Read CH1</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Read CH2</translation>
    </message>
    <message>
        <source>读取CH3</source>
        <translation>Read CH3</translation>
    </message>
    <message>
        <source>读取CH4</source>
        <translation>Read CH4</translation>
    </message>
    <message>
        <source>读取CH5</source>
        <translation>Read CH5</translation>
    </message>
    <message>
        <source>读取CH6</source>
        <translation>Read CH6</translation>
    </message>
    <message>
        <source>读取CH7</source>
        <translation>Read CH7</translation>
    </message>
    <message>
        <source>读取CH8</source>
        <translation>Read CH8</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设置所有</source>
        <translation>Set all</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor types</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID; it may repeat</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC side cannot use 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
8种热电偶类型可选择，<byte value="xd"/>
正负温测量，温度精确到一位小数点<byte value="xd"/>
</source>
        <translation>This program does not support 43000 baud<byte value="xd"/>
8 thermocouple types to choose from,<byte value="xd"/>
temperatures above and below zero, to one decimal place<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>MV61Q 热电偶型 调试软件 </source>
        <translation>MV61Q Thermocouple Setup Tool </translation>
    </message>
    <message>
        <source>MV61Q调试软件</source>
        <translation>MV61Q Setup Tool</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>模块档案…</source>
        <translation>Module records…</translation>
    </message>
</context>
<context>
    <name>mv61q::frmSplash</name>
    <message>
        <source>MV61Q温度变送模块调试软件</source>
        <translation>MV61Q Temperature Transmitter Setup Tool</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
</context>
<context>
    <name>mv61q::livemonitor::LiveMonitorWindow</name>
    <message>
        <source>断线</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>读数不变</source>
        <translation>Stuck</translation>
    </message>
    <message>
        <source>跳动大</source>
        <translation>Noisy</translation>
    </message>
    <message>
        <source>超出分度号量程</source>
        <translation>Out of type range</translation>
    </message>
    <message>
        <source>可能接反</source>
        <translation>Maybe reversed</translation>
    </message>
    <message>
        <source>%1秒前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1小时前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>记录CSV</source>
        <translation>Log CSV</translation>
    </message>
    <message>
        <source>按日分文件</source>
        <translation>A file per day</translation>
    </message>
    <message>
        <source>实时监测</source>
        <translation>Live monitor</translation>
    </message>
    <message>
        <source>要监测的站号，如 1,5,9-12</source>
        <translation>Stations to watch, e.g. 1,5,9-12</translation>
    </message>
    <message>
        <source>0.2~3600秒</source>
        <translation>0.2 to 3600 s</translation>
    </message>
    <message>
        <source>CSV文件</source>
        <translation>CSV file</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>跟随最新</source>
        <translation>Follow newest</translation>
    </message>
    <message>
        <source>导出PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>间隔(秒)</source>
        <translation>Interval (s)</translation>
    </message>
    <message>
        <source>时间跨度</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>当前值(℃)</source>
        <translation>Now (℃)</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Hint</translation>
    </message>
    <message>
        <source>正在监测 %1</source>
        <translation>Watching %1</translation>
    </message>
    <message>
        <source>串口已断开（%1），已有数据保留，设备恢复后自动继续。</source>
        <translation>Port lost (%1); the data so far is kept, watching resumes when the device is back.</translation>
    </message>
    <message>
        <source>串口已恢复，继续监测 %1</source>
        <translation>Port back, watching %1 again</translation>
    </message>
    <message>
        <source>轮询用时超过间隔：已跳过%1次轮询（最近一次在%2），可加大间隔或减少站号。</source>
        <translation>Polls take longer than the interval: %1 polls skipped (the last at %2); a longer interval or fewer stations avoid this.</translation>
    </message>
    <message>
        <source>CSV记录已停止：%1（监测继续）</source>
        <translation>CSV log stopped: %1 (watching goes on)</translation>
    </message>
    <message>
        <source>未开始</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>请选择CSV文件，或不勾选记录CSV。</source>
        <translation>Choose a CSV file, or untick Log CSV.</translation>
    </message>
    <message>
        <source>正在打开 %1…</source>
        <translation>Opening %1…</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>CSV记录未能开始：%1（监测继续）</source>
        <translation>CSV log could not start: %1 (watching goes on)</translation>
    </message>
    <message>
        <source>CSV记录到 %1</source>
        <translation>CSV log to %1</translation>
    </message>
    <message>
        <source>站%1
无应答</source>
        <translation>Station %1
no answer</translation>
    </message>
    <message>
        <source>站%1</source>
        <translation>Station %1</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temp.</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>CSV文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>导出PNG</source>
        <translation>Export PNG</translation>
    </message>
    <message>
        <source>PNG图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>无法写入%1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>站%1又由开始时的模块（ID %2）应答，继续监测。</source>
        <translation>Station %1 answers with the first module (ID %2) again; watching goes on.</translation>
    </message>
    <message>
        <source>站%1
另一模块</source>
        <translation>Station %1
other module</translation>
    </message>
    <message>
        <source>站%1 ID %2（开始时是 ID %3）</source>
        <translation>station %1 ID %2 (ID %3 at the start)</translation>
    </message>
    <message>
        <source>另一个模块在应答：%1。它的数据在表中和CSV记录中都标为另一模块（状态 other module）。</source>
        <translation>Another module answers: %1. Its data is marked as another module&apos;s in the table and in the CSV log (status other module).</translation>
    </message>
    <message>
        <source>只监听</source>
        <translation>Listen only</translation>
    </message>
    <message>
        <source>只监听 %1：显示线上另一主站读到的数据，本程序不发送任何数据。</source>
        <translation>Listening only on %1: showing what another master on the line reads; this program sends nothing.</translation>
    </message>
    <message>
        <source>实时监测（只监听）</source>
        <translation>Live monitor (listening only)</translation>
    </message>
    <message>
        <source>不发送任何数据：显示线上另一主站（如PLC）轮询时读到的温度</source>
        <translation>Sends nothing: shows the temperatures another master on the line (a PLC, say) reads when it polls</translation>
    </message>
    <message>
        <source>站号（只监听）</source>
        <translation>Station (listening only)</translation>
    </message>
    <message>
        <source>听到的值(℃)</source>
        <translation>Heard value (°C)</translation>
    </message>
</context>
<context>
    <name>mv61q::livemonitor::TrendView</name>
    <message>
        <source>温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>站%1 CH%2</source>
        <translation>St.%1 CH%2</translation>
    </message>
    <message>
        <source>%1  %2  %3 ℃</source>
        <translation>%1  %2  %3 ℃</translation>
    </message>
</context>
<context>
    <name>mv61q::records::ModuleRecordsWindow</name>
    <message>
        <source>模块档案</source>
        <translation>Module records</translation>
    </message>
    <message>
        <source>写入记录</source>
        <translation>Writes</translation>
    </message>
    <message>
        <source>校准记录</source>
        <translation>Calibrations</translation>
    </message>
    <message>
        <source>重新生成证书…</source>
        <translation>Certificate again…</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>不保存记录（Records/Location = none）</source>
        <translation>No records are kept (Records/Location = none)</translation>
    </message>
    <message>
        <source>记录位置无效：%1</source>
        <translation>The records location is not valid: %1</translation>
    </message>
    <message>
        <source>无法读取记录：%1</source>
        <translation>Cannot read the records: %1</translation>
    </message>
    <message>
        <source>模块 ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>最后见到</source>
        <translation>Last seen</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>上次校准</source>
        <translation>Last calibration</translation>
    </message>
    <message>
        <source>周期（月）</source>
        <translation>Interval (months)</translation>
    </message>
    <message>
        <source>到期</source>
        <translation>Due</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>已过期</source>
        <translation>overdue</translation>
    </message>
    <message>
        <source>从未校准</source>
        <translation>never calibrated</translation>
    </message>
    <message>
        <source>即将到期</source>
        <translation>due soon</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>%1：%2 个模块，%3 个已过期或从未校准，%4 个即将到期。</source>
        <translation>%1: %2 modules, %3 overdue or never calibrated, %4 due soon.</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>程序</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>写入项</source>
        <translation>What</translation>
    </message>
    <message>
        <source>原值</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>写入值</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>读回值</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>证书编号</source>
        <translation>Certificate number</translation>
    </message>
    <message>
        <source>参考标准</source>
        <translation>Reference standard</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>环境温度 °C</source>
        <translation>Ambient °C</translation>
    </message>
    <message>
        <source>允差</source>
        <translation>Tolerance</translation>
    </message>
    <message>
        <source>请先选择一次校准</source>
        <translation>Choose a calibration first</translation>
    </message>
    <message>
        <source>记录中没有这次校准</source>
        <translation>The records hold no such calibration</translation>
    </message>
    <message>
        <source>重新生成证书</source>
        <translation>Certificate again</translation>
    </message>
    <message>
        <source>PDF (*.pdf);;CSV (*.csv)</source>
        <translation>PDF (*.pdf);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>证书已保存：%1</source>
        <translation>Certificate saved: %1</translation>
    </message>
    <message>
        <source>证书未保存：%1</source>
        <translation>Certificate not saved: %1</translation>
    </message>
</context>
</TS>
