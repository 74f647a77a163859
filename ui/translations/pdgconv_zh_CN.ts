<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Messages</name>
    <message>
        <source>Cannot read the page %1: %2</source>
        <translation>无法读取页面 %1：%2</translation>
    </message>
    <message>
        <source>Cannot find %1: %2</source>
        <translation>找不到 %1：%2</translation>
    </message>
    <message>
        <source>Cannot read the folder %1: %2</source>
        <translation>无法读取文件夹 %1：%2</translation>
    </message>
    <message>
        <source>%1 and %2 would both be written to %3</source>
        <translation>%1 和 %2 都会写入 %3</translation>
    </message>
    <message>
        <source>Cannot write %1: it is the page file %2 itself</source>
        <translation>无法写入 %1：它就是页面文件 %2 本身</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2</source>
        <translation>无法创建文件夹 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write into the folder %1: %2</source>
        <translation>无法写入文件夹 %1：%2</translation>
    </message>
    <message>
        <source>Cannot create file %1: %2</source>
        <translation>无法创建文件 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Stream write error: %1</source>
        <translation>写入错误：%1</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>“%1”不是有效的整数值</translation>
    </message>
    <message>
        <source>Gave up waiting for %1 after %2 seconds</source>
        <translation>等待%1超过 %2 秒，已放弃</translation>
    </message>
    <message>
        <source>the page of %1</source>
        <translation>%1 的页面</translation>
    </message>
    <message>
        <source>strip %1 of %2</source>
        <translation>%2 的第 %1 条</translation>
    </message>
    <message>
        <source>Unsupported clipboard format</source>
        <translation>不支持的剪贴板格式</translation>
    </message>
    <message>
        <source>Cannot open clipboard</source>
        <translation>无法打开剪贴板</translation>
    </message>
    <message>
        <source>Out of system resources</source>
        <translation>系统资源不足</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>it is a link, which is not followed</source>
        <translation>它是链接，不会跟随</translation>
    </message>
    <message>
        <source>the %1 data is damaged or cut short</source>
        <translation>%1 数据已损坏或不完整</translation>
    </message>
    <message>
        <source>unsupported %1: %2</source>
        <translation>不支持的 %1：%2</translation>
    </message>
    <message>
        <source>it is not a page image of a known format</source>
        <translation>它不是已知格式的页面图像</translation>
    </message>
    <message>
        <source>it is %1, which pdgconv does not read</source>
        <translation>它是 %1，pdgconv 无法读取</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>the file changed while it was read</source>
        <translation>读取期间文件已更改</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>它是文件夹</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>the file is larger than %1 MiB</source>
        <translation>文件大于 %1 MiB</translation>
    </message>
    <message>
        <source>%1.</source>
        <comment>a message ending in a full stop</comment>
        <translation>%1。</translation>
    </message>
</context>
<context>
    <name>pdgconv::AboutWindow</name>
    <message>
        <source>about</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Note: This program reads PDG pages whose bytes are JPEG, PNG, TIFF, BMP, GIF or PNM images, and needs no other program.</source>
        <translation>注意：本程序可读取内容为 JPEG、PNG、TIFF、BMP、GIF 或 PNM 图像的 PDG 页面，无需其他程序。</translation>
    </message>
    <message>
        <source>pdgconv %1: PDG pages to BMP and JPEG, by the pdgconv developers.</source>
        <translation>pdgconv %1：将 PDG 页面转换为 BMP 和 JPEG，由 pdgconv 开发者编写。</translation>
    </message>
</context>
<context>
    <name>pdgconv::Dialogs</name>
    <message>
        <source>PDG files (*.pdg)</source>
        <translation>PDG 文件 (*.pdg)</translation>
    </message>
</context>
<context>
    <name>pdgconv::MainWindow</name>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>bit format</source>
        <translation>颜色位数</translation>
    </message>
    <message>
        <source>monochrome</source>
        <translation>单色</translation>
    </message>
    <message>
        <source>256 color</source>
        <translation>256 色</translation>
    </message>
    <message>
        <source>24 bit</source>
        <translation>24 位</translation>
    </message>
    <message>
        <source>compressionquality: (1-100)</source>
        <translation>压缩质量：(1-100)</translation>
    </message>
    <message>
        <source>maximum compression&lt;-------&gt;best quality</source>
        <translation>最大压缩&lt;-------&gt;最佳质量</translation>
    </message>
    <message>
        <source>white threshold:</source>
        <translation>白色阈值：</translation>
    </message>
    <message>
        <source>Monochrome pages keep white only pure white, the pixels from this gray level up (1 to 254), or from a level found for each page (auto)</source>
        <translation>单色页面中保留为白色的：只有纯白，从此灰度级（1 至 254）起的像素，或从为每页求出的灰度级起的像素（自动）</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>输出目录</translation>
    </message>
    <message>
        <source>&amp;Convert All</source>
        <translation>全部转换(&amp;C)</translation>
    </message>
    <message>
        <source>Convert &amp;Selected</source>
        <translation>转换所选(&amp;S)</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>添加(&amp;A)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>移除(&amp;R)</translation>
    </message>
    <message>
        <source>Re&amp;move all</source>
        <translation>全部移除(&amp;M)</translation>
    </message>
    <message>
        <source>Browse folder</source>
        <translation>浏览文件夹</translation>
    </message>
    <message>
        <source>%1 - %2 of %3</source>
        <translation>%1 - 第 %2 个，共 %3 个</translation>
    </message>
</context>
<context>
    <name>pdgconv::ThresholdBox</name>
    <message>
        <source>auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>pure white</source>
        <translation>纯白</translation>
    </message>
</context>
</TS>
