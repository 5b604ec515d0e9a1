#pragma once

// Names and categories a large sample history is drawn from: common
// surnames and given names, and the categories practitioners file under.
inline const char* const SURNAMES[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                       "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
inline const char* const GIVEN[] = {"伟", "芳",   "娜",   "敏",   "静", "丽", "强", "磊",   "军", "洋",
                                    "勇", "艳",   "杰",   "娟",   "涛", "明", "超", "秀英", "霞", "平",
                                    "刚", "桂英", "建华", "小明", "文", "辉", "玲", "华",   "红", "鹏"};
inline const char* const CATEGORIES[] = {"家人", "同事", "朋友", "同学", "客户", "名人",
                                         "案例", "亲戚", "邻居", "网友", "老师", "学生"};
